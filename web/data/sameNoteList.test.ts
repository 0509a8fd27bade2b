import { describe, expect, it } from 'vitest'
import { sameNoteList } from './sameNoteList'
import { serverNote } from './testing/fakeNotesApi'

const a = serverNote({ id: 'a', title: 'A', tags: [{ id: 't', name: 'T', color: null }] })
const b = serverNote({ id: 'b', title: 'B' })

describe('sameNoteList', () => {
  it.each([
    ['copies of the same notes', [a, b], [{ ...a, tags: [{ ...a.tags![0] }] }, { ...b }], true],
    ['another order', [a, b], [b, a], false],
    ['one field changed', [a, b], [a, { ...b, version: b.version + 1 }], false],
    ['a tag renamed', [a], [{ ...a, tags: [{ ...a.tags![0], name: 'U' }] }], false],
    ['a field more', [b], [{ ...b, deleted_at: null }], false],
    ['one note fewer', [a, b], [a], false],
  ])('%s: %s', (_, stored, next, same) => {
    expect(sameNoteList(stored, next)).toBe(same)
  })
})
