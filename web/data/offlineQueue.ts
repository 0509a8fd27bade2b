// Rules of the offline queue: at most one entry per note, in the order of
// queueing; queueing a note again moves it to the end. An entry carries no
// note data: the note's cached copy is what a replay sends.
import { isUsableId, type OfflineMutation } from './noteRecords'

const isAction = (v: unknown): v is OfflineMutation['action'] => v === 'create' || v === 'update'

/**
 * The valid entries of a stored queue. Duplicates of one note (from storage
 * written by something else) collapse into one at the place of the last,
 * and stay a create when any of them was one: a create turned into an update
 * would never make the note.
 */
export function parseQueue(raw: unknown): OfflineMutation[] {
  if (!Array.isArray(raw)) return []
  // A Map keeps insertion order; deleting and setting again moves a note to the end.
  const byNote = new Map<string, OfflineMutation>()
  for (const item of raw) {
    if (typeof item !== 'object' || item === null) continue
    const { action, noteId } = item as Partial<OfflineMutation>
    if (!isAction(action) || !isUsableId(noteId)) continue
    const earlier = byNote.get(noteId)
    byNote.delete(noteId)
    byNote.set(noteId, { action: earlier?.action === 'create' ? 'create' : action, noteId })
  }
  return [...byNote.values()]
}

/** The queue with the entry at its end and no other entry for that note. */
export function withEntry(queue: readonly OfflineMutation[], entry: OfflineMutation): OfflineMutation[] {
  return [...queue.filter((e) => e.noteId !== entry.noteId), { action: entry.action, noteId: entry.noteId }]
}

/** The queue without this entry; an entry of another action for the note stays. */
export function withoutEntry(queue: readonly OfflineMutation[], entry: OfflineMutation): OfflineMutation[] {
  return queue.filter((e) => !(e.noteId === entry.noteId && e.action === entry.action))
}

export function entryFor(queue: readonly OfflineMutation[], noteId: string): OfflineMutation | undefined {
  return queue.find((e) => e.noteId === noteId)
}
