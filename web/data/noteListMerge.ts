// The note list after a list reply. The reply is the server's list at some
// moment while the request was out; the store's own list may have moved on
// meanwhile (a replay created notes, a note was deleted or saved), and it
// holds notes the server has not seen yet.
import type { Note } from './noteRecords'
import { sameNote } from './sameNoteList'

export interface ListMergeInput {
  reply: readonly Note[]
  current: readonly Note[]
  /** Ids with an offline queue entry. */
  queued: ReadonlySet<string>
  /** Ids added to the list while the request was out. */
  addedSince: ReadonlySet<string>
  /** Ids removed from the list while the request was out. */
  removedSince: ReadonlySet<string>
}

/**
 * The reply in its order, then the store's notes the reply lacks that must
 * stay: those with a queued change (local notes included) and those added
 * while the request was out. A note removed meanwhile does not come back,
 * and a copy newer than the reply's (a higher version) is kept. A reply's
 * note equal to the one held is not taken: the held object stays, so that
 * what was derived from it (the sidebar's rows, parsed times) stays valid
 * and a restart's refresh that brings nothing new redraws nothing.
 */
export function mergeNoteList({ reply, current, queued, addedSince, removedSince }: ListMergeInput): Note[] {
  const mine = new Map(current.map((n) => [n.id, n]))
  const merged: Note[] = []
  const listed = new Set<string>()
  for (const note of reply) {
    if (removedSince.has(note.id)) continue
    listed.add(note.id)
    const local = mine.get(note.id)
    merged.push(local && (local.version > note.version || sameNote(local, note)) ? local : note)
  }
  for (const note of current) {
    if (listed.has(note.id)) continue
    if (queued.has(note.id) || addedSince.has(note.id)) merged.push(note)
  }
  return merged
}
