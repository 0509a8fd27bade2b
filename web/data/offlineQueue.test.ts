import { describe, expect, it } from 'vitest'
import { mergeNoteList } from './noteListMerge'
import { parseQueue, withEntry } from './offlineQueue'
import { serverNote } from './testing/fakeNotesApi'

describe('the queue rules', () => {
  it.each([
    ['entries without ids, with unknown actions or not objects', [{ action: 'update' }, { action: 'delete', noteId: 'a' }, 'x', null, { action: 'update', noteId: '' }], []],
    ['two entries of one note: one, at the place of the last', [{ action: 'update', noteId: 'a' }, { action: 'update', noteId: 'b' }, { action: 'update', noteId: 'a' }], ['update b', 'update a']],
    ['a create and an update of one note: still a create', [{ action: 'create', noteId: 't' }, { action: 'update', noteId: 't' }], ['create t']],
  ])('a stored queue with %s', (_, raw, expected) => {
    expect(parseQueue(raw).map((e) => `${e.action} ${e.noteId}`)).toEqual(expected)
  })

  it('queueing a note again moves its one entry to the end', () => {
    const queue = withEntry(withEntry(withEntry([], { action: 'update', noteId: 'a' }), { action: 'update', noteId: 'b' }), { action: 'update', noteId: 'a' })
    expect(queue).toEqual([
      { action: 'update', noteId: 'b' },
      { action: 'update', noteId: 'a' },
    ])
  })
})

describe('the list merge', () => {
  it('keeps a copy newer than the reply, and the reply where it is newer', () => {
    const reply = [serverNote({ id: 'a', title: 'server a', version: 2 }), serverNote({ id: 'b', title: 'server b', version: 5 })]
    const current = [serverNote({ id: 'a', title: 'saved meanwhile', version: 3 }), serverNote({ id: 'b', title: 'old b', version: 4 })]
    const none = new Set<string>()
    const merged = mergeNoteList({ reply, current, queued: none, addedSince: none, removedSince: none })
    expect(merged.map((n) => n.title)).toEqual(['saved meanwhile', 'server b'])
  })
})
