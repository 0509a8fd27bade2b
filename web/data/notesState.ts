// What the `notes` store shows, shared by the parts it is made of (the list
// and reading, saving, the replay, the reconnect probe): each part takes the
// refs it changes and the signed-in account it works for, and nothing else
// of the others'.
import { ref, shallowRef } from 'vue'
import type { followAccount } from './accountFollower'
import type { Note } from './noteRecords'
import type { Recovery } from './refusedRecovery'
import type { RefusedChange } from './syncFailures'

/** A refused change brought back into a note: told once, until dismissed. */
export interface RecoveredChange {
  /** The note the change was made in, and its title then. */
  noteId: string
  title: string
  /** The note that holds it now: the same note restored from the trash, or a note of its own. */
  recoveredId: string
  recoveredTitle: string
  how: Recovery['how']
}

/** A note kept beside another after both sides changed it: the page says where it went. */
export interface ConflictCopy {
  noteId: string
  copyId: string
  copyTitle: string
}

export function notesState() {
  return {
    notes: ref<Note[]>([]),
    currentNote: ref<Note | null>(null),
    noteTree: shallowRef<unknown>([]),
    /** Counts the times the stored list's texts came into the notes on screen in place (see showStored). */
    listTextsIn: ref(0),
    listLoading: ref(false),
    loading: ref(false),
    saving: ref(false),
    offline: ref(false),
    reconnecting: ref(false),
    reconnected: ref(false),
    /** Queued changes the server refused for good, kept aside with their data. */
    refusedChanges: ref<RefusedChange[]>([]),
    /** Notes made to keep the other side of a conflict, for the page to tell. */
    conflictCopies: ref<ConflictCopy[]>([]),
    /** Refused changes brought back into notes in this run, for the page to tell. */
    recoveredChanges: ref<RecoveredChange[]>([]),
    /** The note whose last fetch brought an answer that is not that note; its cached copy (if any) is shown. */
    unreadableNote: ref<string | null>(null),
    /** Bumped whenever queued changes reached the server, for screens that show a note's unsent state. */
    queueSent: ref(0),
  }
}

export type NotesState = ReturnType<typeof notesState>

/** The signed-in account the store follows (see accountFollower.ts). */
export type FollowedAccount = ReturnType<typeof followAccount>
