// A stored list's notes are kept as they are when they need no mending:
// that must never let through a note the check would have changed.
import { describe, expect, it } from 'vitest'
import { isNormalNote, normalizeNote, normalizeNoteList } from './noteRecords'
import { serverNote } from './testing/fakeNotesApi'

const base = serverNote({ id: 'n1', title: 'A note', content: '<p>x</p>', parent_id: 'b1', user_id: 'ann' })
const tag = { id: 't1', name: 'work', color: null }

describe('notes in their checked form', () => {
  it.each([
    ['a note as the server sends it', base, true],
    ['with its tags and a field this client does not know', { ...base, tags: [tag], extra: { kept: 1 } }, true],
    ['a notebook at the top level', { ...base, type: 'folder', parent_id: null }, true],
    ['an empty parent id', { ...base, parent_id: '' }, false],
    ['a field missing', (({ is_public: _gone, ...rest }) => rest)(base), false],
    ['a flag as text', { ...base, is_pinned: 'true' }, false],
    ['a version that is not a number', { ...base, version: '3' }, false],
    ['an unknown kind', { ...base, type: 'page' }, false],
    ['a tag twice', { ...base, tags: [tag, { ...tag }] }, false],
    ['a tag without its name', { ...base, tags: [{ id: 't2', color: null }] }, false],
    ['no usable id', { ...base, id: '' }, false],
  ])('%s: kept as it is only when the check would give it back equal', (_name, raw, normal) => {
    expect(isNormalNote(raw)).toBe(normal)
    if (normal) expect(normalizeNote(raw)).toEqual(raw)
    else expect(normalizeNote(raw) === null || JSON.stringify(normalizeNote(raw)) !== JSON.stringify(raw)).toBe(true)
  })

  it('keeps the objects of a list only when asked, and still drops the unusable and the repeated', () => {
    const mended = { ...base, id: 'n2', is_pinned: 1 }
    const list = [base, mended, { ...base }, null, { title: 'no id' }]
    const kept = normalizeNoteList(list, true)!
    expect(kept.map((n) => n.id)).toEqual(['n1', 'n2'])
    expect(kept[0]).toBe(base)
    expect(kept[1]).not.toBe(mended)
    expect(kept[1].is_pinned).toBe(false)
    expect(normalizeNoteList(list)![0]).not.toBe(base)
  })
})
