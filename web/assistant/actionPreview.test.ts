import { expect, it } from 'vitest'
import { actionCount, actionLabel, previewValue } from './actionPreview'

it.each([
  [null, '—'],
  [undefined, '—'],
  ['plain text', 'plain text'],
  [{ a: [1, 'b'], c: null }, '{"a":[1,"b"],"c":null}'],
  [42, '42'],
  ['y'.repeat(160), 'y'.repeat(160)],
  ['y'.repeat(161), `${'y'.repeat(160)}…`],
  [{ big: 'z'.repeat(500) }, `${`{"big":"${'z'.repeat(500)}`.slice(0, 160)}…`],
])('previewValue(%j)', (value, shown) => {
  expect(previewValue(value)).toBe(shown)
})

it('labels the known kinds of change and keeps unknown ones as they are', () => {
  expect(['create_note', 'add_tag', 'remove_tag', 'archive_all', 'constructor'].map(actionLabel)).toEqual([
    'Create note',
    'Add tag',
    'Remove tag',
    'archive_all',
    'constructor',
  ])
  expect([0, 1, 2].map(actionCount)).toEqual(['0 actions', '1 action', '2 actions'])
})
