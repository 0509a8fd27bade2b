// The `notes` store: every note and notebook of the signed-in account, kept
// in local storage so that the list and the open note show at once and keep
// working while the server cannot be reached. Creates and saves that fail
// are kept locally and queued; the queue is replayed when the server answers
// again (reconnect probe, the web view's `online` event, background sync).
//
// Everything the store keeps belongs to the signed-in account (see
// accountStorage.ts). An action binds itself to the account it started for:
// when the account changes while it waits, its outcome no longer touches the
// state on screen, but what it must keep (a change that could not be sent)
// still goes to its own account's storage.
import { defineStore } from 'pinia'
import type { ApiClient } from '@/core/client/apiClient'
import { storeSlot } from '@/core/client/storeSlot'
import { accountData, type AccountData } from './accountData'
import { accountFrom, followAccount } from './accountFollower'
import { createKeyedLock } from './keyedLock'
import type { OfflineMutation } from './noteRecords'
import { noteReading } from './noteReading'
import { noteSaving } from './noteSaving'
import { noteServerChanges } from './noteServerChanges'
import { notesState } from './notesState'
import { queueReplay } from './queueReplay'
import { reconnectProbe } from './reconnectProbe'
import { savedVersions } from './savedVersions'
import { shownNoteList } from './shownNoteList'

export type { ConflictCopy, RecoveredChange } from './notesState'
export { RECONNECT_INTERVAL_MS, RECONNECTED_SHOWN_MS } from './reconnectProbe'

export interface NotesStoreDeps {
  /** An API client, asked for anew by every action. */
  useApi: () => ApiClient
  /** The server origin, read when the reconnect probe runs. */
  getServerBase: () => string
  /** The signed-in account's id, or null when nobody is signed in. Without it, one unnamed account. */
  currentAccount?: () => string | null
}

function defineNotesStore(deps: NotesStoreDeps) {
  return defineStore('notes', () => {
    const state = notesState()
    const { useApi } = deps

    // ----- the account whose data the state shows

    const account = followAccount(
      deps.currentAccount,
      (data) => {
        probe.stopProbing()
        list.reset()
        state.listLoading.value = false
        state.loading.value = false
        state.saving.value = false
        if (data) list.showStored(data)
        else state.notes.value = []
        state.currentNote.value = null
        state.noteTree.value = []
        state.refusedChanges.value = data ? data.loadRefused().filter((c) => !c.recovered) : []
        state.conflictCopies.value = []
        state.recoveredChanges.value = []
        state.unreadableNote.value = null
        versions.clear()
      },
      // Nobody to replay for until someone signs in again.
      () => probe.stopProbing(),
    )

    // ----- the parts: each takes what it works with; they meet only through what is handed in here

    const list = shownNoteList(state, account)
    const versions = savedVersions()
    // The replay and the saves take each note's lock: one request for a note at a time.
    const noteLock = createKeyedLock()
    const probe = reconnectProbe({
      state,
      account,
      getServerBase: deps.getServerBase,
      catchUp: () => replay.syncOfflineMutations().then(() => reading.fetchNotes()),
    })
    const { goOffline } = probe
    const reading = noteReading({ useApi, state, account, list, goOffline, heard: versions.heard })
    const saves = noteSaving({
      useApi,
      state,
      account,
      list,
      versions,
      noteLock,
      goOffline,
      replayQueue: () => replay.syncOfflineMutations(),
    })
    const changes = noteServerChanges({ useApi, state, account, list, showSaved: saves.showSaved })
    const replay = queueReplay({
      useApi,
      state,
      account,
      list,
      noteLock,
      heard: versions.heard,
      showSaved: saves.showSaved,
      conflictSide: saves.conflictSide,
      ensureInbox: changes.ensureInbox,
    })

    account.bind()

    return {
      ...state,
      fetchNotes: reading.fetchNotes,
      prefetchNotes: reading.prefetchNotes,
      fetchNote: reading.fetchNote,
      refreshOpenNote: reading.refreshOpenNote,
      createNote: saves.createNote,
      ensureInbox: changes.ensureInbox,
      updateNote: saves.updateNote,
      deleteNote: changes.deleteNote,
      deleteFolder: changes.deleteFolder,
      moveNote: changes.moveNote,
      fetchTree: changes.fetchTree,
      togglePublic: changes.togglePublic,
      fetchTrash: changes.fetchTrash,
      restoreNote: changes.restoreNote,
      permanentDeleteNote: changes.permanentDeleteNote,
      hasPendingMutation: reading.hasPendingMutation,
      getCachedNoteData: reading.getCachedNoteData,
      keepDraft: saves.keepDraft,
      dropDraft: saves.dropDraft,
      sendDrafts: saves.sendDrafts,
      syncOfflineMutations: replay.syncOfflineMutations,
      startOnlineSync: replay.startOnlineSync,
      _startReconnectInterval: probe._startReconnectInterval,
      _stopReconnectInterval: probe._stopReconnectInterval,
      checkConnection: probe.checkConnection,
    }
  })
}

export type NotesStoreHook = ReturnType<typeof defineNotesStore>
export type NotesStore = ReturnType<NotesStoreHook>

const slot = storeSlot(defineNotesStore, 'Notes store belum dibuat — panggil createNotesStore(deps) saat startup client')

/** Defines the `notes` store with its dependencies and keeps its hook as the page's. */
export const createNotesStore: (deps: NotesStoreDeps) => NotesStoreHook = slot.create
export const getNotesStore: () => NotesStore = slot.get
/** The hook components call in their set-up: the store of the hook made at start-up. */
export const useNotesStore: () => NotesStore = slot.get

// The queue of the signed-in account, for callers outside the store.

function signedInData(): AccountData | null {
  const account = accountFrom(slot.deps()?.currentAccount)
  return account === null ? null : accountData(account)
}

export function loadOfflineMutations(): OfflineMutation[] {
  return signedInData()?.loadQueue() ?? []
}

export function saveOfflineMutations(queue: readonly OfflineMutation[]): void {
  signedInData()?.saveQueue(queue)
}

export function queueOfflineMutation(entry: OfflineMutation): void {
  signedInData()?.queue(entry)
}
