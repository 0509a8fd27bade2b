// The store's side of the offline queue's replay (replay.ts): one replay per
// account at a time, its outcomes shown on screen when the account is still
// the signed-in one and kept in its own storage when not, and a replay when
// the web view says it is online again.
import { toRaw } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import type { AccountData } from './accountData'
import type { Bound } from './accountFollower'
import type { KeyedLock } from './keyedLock'
import { isTempId, type Note } from './noteRecords'
import type { FollowedAccount, NotesState, RecoveredChange } from './notesState'
import type { Recovery } from './refusedRecovery'
import { replayHasWork, replayQueue, withCreatedNote, type ReplayContext } from './replay'
import type { ConflictSide } from './saveConflict'
import type { ShownNoteList } from './shownNoteList'
import type { RefusedChange } from './syncFailures'

export interface QueueReplayParts {
  useApi: () => ApiClient
  state: NotesState
  account: FollowedAccount
  list: ShownNoteList
  noteLock: KeyedLock
  /** The server's copy of a note was saved. */
  heard: (note: Note) => void
  showSaved: (b: Bound, note: Note) => void
  conflictSide: (b: Bound, noteId: string) => ConflictSide
  ensureInbox: () => Promise<Note>
}

export function queueReplay(parts: QueueReplayParts) {
  const { useApi, state, account, list, noteLock, heard, showSaved, conflictSide, ensureInbox } = parts
  const { notes, currentNote, offline, refusedChanges, recoveredChanges, queueSent } = state
  const { bind, isCurrent, signedIn } = account
  const { rawNotes, listOf } = list
  let onlineListener: (() => void) | null = null

  function replayContext(b: Bound, data: AccountData): ReplayContext {
    return {
      api: useApi(),
      data,
      stillCurrent: () => isCurrent(b),
      lock: noteLock,
      localCopy: (id) => data.loadNote(id) ?? listOf(b).find((n) => n.id === id) ?? null,
      knownNotes: () => listOf(b),
      created(tempId, note) {
        if (!isCurrent(b)) {
          data.updateList((stored) => withCreatedNote(stored, tempId, note))
          return
        }
        notes.value = withCreatedNote(rawNotes(), tempId, note)
        list.listRemoved(tempId)
        list.listAdded(note.id)
        const open = currentNote.value && toRaw(currentNote.value)
        if (open?.id === tempId) currentNote.value = note
        else if (open?.parent_id === tempId) currentNote.value = { ...open, parent_id: note.id }
      },
      updated(note) {
        heard(note)
        showSaved(b, note)
        if (isCurrent(b)) queueSent.value += 1
      },
      conflictSide: (noteId) => conflictSide(b, noteId),
      refused(change) {
        console.warn('A change was refused by the server and is kept aside:', change)
        if (isCurrent(b)) refusedChanges.value = [...refusedChanges.value, change]
      },
      async inboxId() {
        return (await ensureInbox()).id
      },
      recovered(change, recovery) {
        broughtBack(b, data, change, recovery)
      },
    }
  }

  /** A refused change is in `recovery.note` now: listed and cached, and the page told. */
  function broughtBack(b: Bound, data: AccountData, change: RefusedChange, recovery: Recovery): void {
    const { note } = recovery
    // The note the change was made in is gone where it never reached the
    // server or the server no longer has it; a note that only refused the
    // change stays, its copy here dropped (it held the refused text).
    const refusedIn = recovery.how === 'copy' && change.noteId !== note.id ? change.noteId : null
    const gone = refusedIn && (isTempId(refusedIn) || change.status === 404 || change.status === 410) ? refusedIn : null
    data.saveNote(note)
    if (refusedIn) data.removeNote(refusedIn)
    list.changeList(b, (listed) => {
      const kept = listed.filter((n) => n.id !== gone)
      return kept.some((n) => n.id === note.id) ? kept.map((n) => (n.id === note.id ? note : n)) : [...kept, note]
    })
    if (!isCurrent(b)) return
    list.listAdded(note.id)
    if (gone) list.listRemoved(gone)
    if (currentNote.value?.id === note.id) currentNote.value = note
    refusedChanges.value = refusedChanges.value.filter((c) => !(c.noteId === change.noteId && c.at === change.at))
    const told: RecoveredChange = {
      noteId: change.noteId,
      title: change.note?.title ?? '',
      recoveredId: note.id,
      recoveredTitle: note.title,
      how: recovery.how,
    }
    // One word per note: a later change brought back into the same note replaces the earlier one.
    recoveredChanges.value = [...recoveredChanges.value.filter((r) => r.recoveredId !== note.id), told]
  }

  let replay: { epoch: number; done: Promise<void> } | null = null

  /** Replays the queue; a call while a replay runs for this account joins it. */
  function syncOfflineMutations(): Promise<void> {
    const b = bind()
    if (replay && replay.epoch === b.epoch) return replay.done
    const data = b.data
    if (!data || !signedIn() || !replayHasWork(data)) return Promise.resolve()
    const run = async () => {
      try {
        // A queued note without its own copy is replayed from the list: with its text.
        await data.listWhole()
        await replayQueue(replayContext(b, data))
      } catch (e) {
        console.warn('Replay of offline changes stopped:', e)
      }
      if (!isCurrent(b)) return
      if (data.loadQueue().length === 0) offline.value = false
      queueSent.value += 1
      list.saveShownList(data)
    }
    const current = { epoch: b.epoch, done: run() }
    replay = current
    void current.done.finally(() => {
      if (replay === current) replay = null
    })
    return current.done
  }

  function startOnlineSync(): void {
    if (!onlineListener && typeof window !== 'undefined') {
      onlineListener = () => void syncOfflineMutations()
      window.addEventListener('online', onlineListener)
    }
    const data = bind().data
    if (typeof navigator !== 'undefined' && navigator.onLine && data && replayHasWork(data)) {
      void syncOfflineMutations()
    }
  }

  return { syncOfflineMutations, startOnlineSync }
}
