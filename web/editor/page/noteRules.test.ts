import { describe, expect, it } from 'vitest'
import { formatUpdatedAt, isEmptyNote, mergePatch } from './noteRules'

describe('isEmptyNote', () => {
  it.each([
    ['', '', true],
    ['  Untitled ', '<p></p>', true],
    ['', '<p><img src="data:image/png;base64,AAAA"></p>', true],
    ['', '<ul><li><p> </p></li></ul>', true],
    ['Plan', '<p></p>', false],
    ['untitled', '', false],
    ['', '<p>x</p>', false],
    ['', '<p>&nbsp;</p>', false],
  ])('title %j, content %j: %s', (title, content, empty) => {
    expect(isEmptyNote(title, content)).toBe(empty)
  })
})

describe('mergePatch', () => {
  it('keeps earlier fields and lets later values win', () => {
    const merged = mergePatch(mergePatch({}, { title: 'a' }), { content: '<p>1</p>' })
    expect(mergePatch(merged, { title: 'b', is_pinned: false })).toEqual({ title: 'b', content: '<p>1</p>', is_pinned: false })
  })
})

describe('formatUpdatedAt', () => {
  it('writes US English with a two-digit hour and minute, nothing for a bad time', () => {
    const local = new Date(2026, 2, 5, 9, 7).toISOString()
    expect(formatUpdatedAt(local)).toBe('Mar 5, 2026, 09:07 AM')
    expect(formatUpdatedAt('not a time')).toBe('')
    expect(formatUpdatedAt(undefined)).toBe('')
  })
})
