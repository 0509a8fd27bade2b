// A list answer taken in while it arrives, slice by slice. With `show` (a
// start with nothing to show yet), each slice's notes go on screen at once,
// after what is there: the sidebar fills in while the rest comes. Until the
// answer is whole, the list is not written to the cache.
//
// The worker hands slices over faster than the page draws: taken as each
// came, dozens ran back to back with no frame between them. They are taken
// in steps, a frame drawn after each.
import { framePaced } from '@/shared/pageTasks'
import type { Bound } from './accountFollower'
import { noteListTaker } from './noteListIntake'
import type { Note } from './noteRecords'
import type { FollowedAccount, NotesState } from './notesState'
import type { ShownNoteList } from './shownNoteList'

export interface ArrivingListParts {
  state: NotesState
  account: FollowedAccount
  list: ShownNoteList
}

/** `start`: the list's mark when the request went out (see ShownNoteList.requestOut). */
export function arrivingList({ state, account, list }: ArrivingListParts, b: Bound, start: number, show: boolean) {
  const { notes, listLoading } = state
  const taker = noteListTaker(list.rawNotes())
  let waiting: Note[] = []
  let over = false
  const shown = new Set<Note>()

  const slices = framePaced<unknown[]>((items) => {
    const added = taker.add(items)
    if (show && !over) for (const note of added) waiting.push(note)
  }, showWaiting)

  function end(): void {
    over = true
    slices.clear()
    list.partEnded(shown)
  }

  function showWaiting(): void {
    if (over || !account.isCurrent(b) || waiting.length === 0) return
    const current = list.rawNotes()
    const listed = new Set(current.map((n) => n.id))
    const removed = list.removedSince(start)
    const fresh: Note[] = []
    for (const note of waiting) {
      if (listed.has(note.id) || removed.has(note.id)) continue
      const newest = list.newestOf(note)
      fresh.push(newest)
      if (newest === note) shown.add(note)
    }
    waiting = []
    if (fresh.length === 0) return
    list.partShown(shown)
    notes.value = [...current, ...fresh]
    listLoading.value = false
  }

  return {
    take(items: unknown[]): void {
      if (!over) slices.keep(items)
    },
    /** The notes of the whole answer when the slices brought all of it, else null; once every slice is taken. */
    async all(answer: unknown): Promise<Note[] | null> {
      await slices.settled()
      return Array.isArray(answer) && taker.items === answer.length && taker.items > 0 ? taker.notes : null
    },
    end,
    /**
     * The answer failed: what it put on screen goes; what was made or
     * changed meanwhile stays, and is cached now that it was not.
     */
    giveUp(): void {
      end()
      if (shown.size === 0) return
      notes.value = list.rawNotes().filter((n) => !shown.has(n))
      if (list.rawNotes().length > 0) list.saveShownList(b.data)
    },
  }
}
