// A list answer of a large account (ten thousand notes, tens of megabytes)
// is taken in a slice at a time, each slice in a task of its own: checked
// all at once, it held the page for one long task right when the workspace
// was first drawn. A note equal to one the page already holds is taken as
// that object, so what was derived from it stays valid.
import { normalizeNote, type Note } from './noteRecords'
import { nextTask } from '@/shared/pageTasks'
import { sameNote } from './sameNoteList'

/** Notes checked per task. */
export const INTAKE_SLICE = 1000

/**
 * Takes a list answer's items slice by slice (as a worker hands them over
 * while the answer arrives): `add` gives the notes a slice adds, and `notes`
 * holds, once every slice is in, what `takeNoteList` gives for the whole.
 */
export function noteListTaker(held: readonly Note[] = []) {
  let heldById: Map<string, Note> | null = null
  const seen = new Set<string>()
  const notes: Note[] = []
  let items = 0
  return {
    notes,
    /** How many items (valid or not) were taken. */
    get items(): number {
      return items
    },
    add(raw: readonly unknown[], from = 0, to = raw.length): Note[] {
      if (heldById === null) {
        heldById = new Map()
        for (const note of held) heldById.set(note.id, note)
      }
      const added: Note[] = []
      for (let i = from; i < to; i++) {
        const note = normalizeNote(raw[i])
        if (!note || seen.has(note.id)) continue
        seen.add(note.id)
        const mine = heldById.get(note.id)
        const taken = mine && sameNote(mine, note) ? mine : note
        notes.push(taken)
        added.push(taken)
      }
      items += to - from
      return added
    },
  }
}

/**
 * The valid notes of a list answer, in its order, each id once (as
 * `normalizeNoteList` gives them); null when the answer is not a list.
 */
export async function takeNoteList(raw: unknown, held: readonly Note[] = [], yieldTask: () => Promise<void> = nextTask): Promise<Note[] | null> {
  if (!Array.isArray(raw)) return null
  const taker = noteListTaker(held)
  for (let start = 0; start < raw.length; start += INTAKE_SLICE) {
    if (start > 0) await yieldTask()
    taker.add(raw, start, Math.min(raw.length, start + INTAKE_SLICE))
  }
  return taker.notes
}
