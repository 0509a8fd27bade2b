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
import { ref, shallowRef, toRaw } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import { storeSlot } from '@/core/client/storeSlot'
import { accountData, type AccountData, type NoteDraft } from './accountData'
import { accountFrom, followAccount, type Bound } from './accountFollower'
import { probeHealth } from './healthProbe'
import { createKeyedLock } from './keyedLock'
import { framePaced } from '@/shared/pageTasks'
import { withReadContents } from './listContents'
import { noteListTaker, takeNoteList } from './noteListIntake'
import { mergeNoteList } from './noteListMerge'
import {
  buildLocalNote,
  isTempId,
  normalizeNoteList,
  replayBody,
  type Note,
  type NoteCreate,
  type NotePatch,
  type OfflineMutation,
} from './noteRecords'
import { baseOf, UNSENT_BASE_FIELD, unsentBaseOf, type NoteBase } from './noteBase'
import { entryFor } from './offlineQueue'
import { checkedNote, notePath, replayHasWork, replayQueue, withCreatedNote, type ReplayContext } from './replay'
import { checkedCreatedNote } from './createdNote'
import type { Recovery } from './refusedRecovery'
import { keepConflictCopy } from './conflictCopies'
import { checkedNoteOf, rebaseOnMerged, saveOverSeen, type ConflictSide, type MergedSave, type SaveAttempt, type VersionTexts } from './saveConflict'
import { checkedReply, isRefusedForGood, mayHaveBeenApplied, UnexpectedReplyError, type RefusedChange } from './syncFailures'
import { unconfirmedCreate } from './unconfirmedCreates'

export const RECONNECT_INTERVAL_MS = 10_000
export const RECONNECTED_SHOWN_MS = 3000

export interface NotesStoreDeps {
  /** An API client, asked for anew by every action. */
  useApi: () => ApiClient
  /** The server origin, read when the reconnect probe runs. */
  getServerBase: () => string
  /** The signed-in account's id, or null when nobody is signed in. Without it, one unnamed account. */
  currentAccount?: () => string | null
}

/** The list the store starts from: the cached list, made whole again where a page closed mid-replay. */
function shownList(data: AccountData): Note[] {
  let list = data.loadList()
  for (const note of [...list]) {
    const serverId = isTempId(note.id) ? data.serverIdOf(note.id) : null
    if (!serverId) continue
    const copy = data.loadNote(serverId)
    list = copy ? withCreatedNote(list, note.id, copy) : list.filter((n) => n.id !== note.id)
  }
  const listed = new Set(list.map((n) => n.id))
  for (const { noteId } of data.loadQueue()) {
    if (listed.has(noteId)) continue
    const copy = data.loadNote(noteId)
    if (copy) list.push(copy)
  }
  return list
}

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

const sameItems = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((x, i) => x === b[i])

function defineNotesStore(deps: NotesStoreDeps) {
  return defineStore('notes', () => {
    const notes = ref<Note[]>([])
    const currentNote = ref<Note | null>(null)
    const noteTree = shallowRef<unknown>([])
    /** Counts the times the stored list's texts came into the notes on screen in place (see showStored). */
    const listTextsIn = ref(0)
    const listLoading = ref(false)
    const loading = ref(false)
    const saving = ref(false)
    const offline = ref(false)
    const reconnecting = ref(false)
    const reconnected = ref(false)
    /** Queued changes the server refused for good, kept aside with their data. */
    const refusedChanges = ref<RefusedChange[]>([])
    /** Notes made to keep the other side of a conflict, for the page to tell. */
    const conflictCopies = ref<ConflictCopy[]>([])
    /** Refused changes brought back into notes in this run, for the page to tell. */
    const recoveredChanges = ref<RecoveredChange[]>([])
    /** The note whose last fetch brought an answer that is not that note; its cached copy (if any) is shown. */
    const unreadableNote = ref<string | null>(null)
    /** Bumped whenever queued changes reached the server, for screens that show a note's unsent state. */
    const queueSent = ref(0)

    /**
     * The notes of a list answer still arriving that are on screen already
     * (a first start shows the list as it comes); null when none are.
     */
    let partList: Set<Note> | null = null
    let probeTimer: ReturnType<typeof setInterval> | null = null
    let reconnectedTimer: ReturnType<typeof setTimeout> | null = null
    let onlineListener: (() => void) | null = null
    const noteLock = createKeyedLock()
    /**
     * The whole texts of the last server version of a note this device read
     * or saved, for merging a conflict block by block; a few notes only (the
     * ones being edited), and only while the account stays.
     */
    const versionTexts = new Map<string, VersionTexts>()
    const VERSION_TEXTS_KEPT = 8
    /** Per note, the last save whose answer held another writer's blocks besides what was sent. */
    const mergedSaves = new Map<string, MergedSave>()
    function rememberMerged(noteId: string, over: number, sent: Record<string, unknown>, result: Note): void {
      const texts: MergedSave['sent'] = {}
      if (typeof sent.title === 'string') texts.title = sent.title
      if (typeof sent.content === 'string') texts.content = sent.content
      mergedSaves.set(noteId, { over, sent: texts, result })
    }
    function heard(note: Note): void {
      versionTexts.delete(note.id)
      versionTexts.set(note.id, { version: note.version, title: note.title, content: note.content })
      if (versionTexts.size > VERSION_TEXTS_KEPT) versionTexts.delete(versionTexts.keys().next().value!)
    }

    // ----- the account whose data the state shows

    function stopProbing(): void {
      _stopReconnectInterval()
      offline.value = false
      reconnecting.value = false
      reconnected.value = false
    }

    const { bind, isCurrent, signedIn } = followAccount(
      deps.currentAccount,
      (data) => {
        stopProbing()
        partList = null
        listLoading.value = false
        loading.value = false
        saving.value = false
        if (data) showStored(data)
        else notes.value = []
        currentNote.value = null
        noteTree.value = []
        refusedChanges.value = data ? data.loadRefused().filter((c) => !c.recovered) : []
        conflictCopies.value = []
        recoveredChanges.value = []
        unreadableNote.value = null
        versionTexts.clear()
        mergedSaves.clear()
      },
      // Nobody to replay for until someone signs in again.
      stopProbing,
    )
    /**
     * The stored list on screen. A large one comes before its notes' texts
     * are read; they go into the very notes on screen as they are read, not
     * into a new list of ten thousand notes that every list drawn from it
     * would be worked out again for. Readers of the texts follow `listTextsIn`.
     */
    function showStored(data: AccountData): void {
      notes.value = shownList(data)
      void data.listWhole(false).then(() => {
        if (bind().data !== data) return
        // Notes on screen that are not the stored ones (taken from elsewhere meanwhile) get theirs here.
        const filled = withReadContents(rawNotes(), data.loadList())
        if (filled !== rawNotes()) notes.value = filled
        listTextsIn.value += 1
      })
    }

    bind()

    // ----- helpers over the list

    const resolveId = (b: Bound, id: string) => (b.data ? b.data.resolveId(id) : id)
    // Bulk work goes through the raw list: through the reactive one, every
    // element read is a proxy trap, and the copies stored hold proxies.
    const rawNotes = (): Note[] => toRaw(notes.value)
    const listEntry = (id: string) => rawNotes().find((n) => n.id === id) ?? null
    const queueOf = (b: Bound): OfflineMutation[] => (b.data ? b.data.loadQueue() : [])
    /** The account's list: the one on screen when current, else the stored one. */
    const listOf = (b: Bound): readonly Note[] => (isCurrent(b) ? rawNotes() : (b.data?.loadList() ?? []))

    // Changes of the list while a list request is out, so that its late
    // reply does not drop notes added meanwhile or bring back removed ones.
    let listRequestsOut = 0
    let listSeq = 0
    const addedAt = new Map<string, number>()
    const removedAt = new Map<string, number>()
    /** Notes saved while a list request is out that the list did not hold yet: a reply may bring an older copy. */
    const savedMeanwhile = new Map<string, Note>()
    function listAdded(id: string): void {
      if (listRequestsOut > 0) addedAt.set(id, ++listSeq)
    }
    function listRemoved(id: string): void {
      if (listRequestsOut > 0) removedAt.set(id, ++listSeq)
    }
    const since = (marks: Map<string, number>, start: number) =>
      new Set([...marks].filter(([, seq]) => seq > start).map(([id]) => id))

    function appendToList(note: Note): void {
      notes.value = [...rawNotes().filter((n) => n.id !== note.id), note]
      listAdded(note.id)
    }
    function replaceInList(note: Note): void {
      if (listRequestsOut > 0 && !rawNotes().some((n) => n.id === note.id)) savedMeanwhile.set(note.id, note)
      notes.value = rawNotes().map((n) => (n.id === note.id ? note : n))
    }
    /** `note`, or the copy saved meanwhile when that is newer. */
    function newestOf(note: Note): Note {
      const saved = savedMeanwhile.get(note.id)
      return saved && saved.version > note.version ? saved : note
    }
    function removeFromList(keep: (n: Note) => boolean): void {
      const removed = rawNotes().filter((n) => !keep(n))
      notes.value = rawNotes().filter(keep)
      for (const n of removed) listRemoved(n.id)
    }

    /**
     * Writes the list on screen to the account's cache; not while part of a
     * list answer is shown, which would cache it without the rest (a note
     * changed meanwhile has its own copy and queue entry, and the whole list
     * is written once the answer is in).
     */
    function saveShownList(data: AccountData | null | undefined): void {
      if (partList === null) data?.saveList(rawNotes())
    }

    /** Applies a change to the account's list: on screen when current, else in its storage. */
    function changeList(b: Bound, change: (list: Note[]) => Note[]): void {
      if (isCurrent(b)) {
        notes.value = change(rawNotes())
        saveShownList(b.data)
      } else {
        b.data?.updateList(change)
      }
    }

    function goOffline(b: Bound): void {
      if (!isCurrent(b) || !signedIn()) return
      offline.value = true
      _startReconnectInterval()
    }

    // ----- reading

    // One list request per query at a time: a call while one is out joins
    // it. On a large account the list is hundreds of megabytes, and a
    // reconnect or a sync asking again would start a second download behind
    // the first and slow both down. Once its answer has begun to arrive, it
    // no longer shows what the server holds when a later call is made (a
    // "Sync Now" after a change made elsewhere): such calls get one request
    // of their own, sent when this one is done.
    type ListFetch = { query: string; epoch: number; done: Promise<void>; answered: boolean; next: Promise<void> | null }
    let listFetch: ListFetch | null = null

    /** A list fetch made ahead of the page that asks for it (see `prefetchNotes`). */
    let ahead: { epoch: number; done: Promise<void> } | null = null

    function fetchNotes(parentId?: string | null, search?: string | null): Promise<void> {
      const b = bind()
      const plain = (parentId === undefined || parentId === null) && (search === undefined || search === null)
      if (plain && ahead) {
        const made = ahead
        ahead = null
        if (made.epoch === b.epoch) return made.done
      }
      const query = JSON.stringify([parentId ?? null, search ?? null])
      const out = listFetch
      if (out && out.query === query && out.epoch === b.epoch) {
        if (!out.answered) return out.done
        out.next ??= out.done.then(() => (isCurrent(b) ? fetchNotes(parentId, search) : undefined))
        return out.next
      }
      const current: ListFetch = { query, epoch: b.epoch, done: Promise.resolve(), answered: false, next: null }
      current.done = loadNoteList(b, parentId, search, () => (current.answered = true))
      listFetch = current
      void current.done.finally(() => {
        if (listFetch === current) listFetch = null
      })
      return current.done
    }

    /**
     * Fetches the list now, for a page about to open that will ask for it
     * (the workspace, once the sign-in is through), when there is none to
     * show yet: its request goes out while the page's code loads and
     * mounts, and the page's own call takes this fetch instead of making
     * another. A list on screen (a restart's cached one) is refreshed when
     * the page asks, as before: the answer taken in earlier would compete
     * with the page's first drawing.
     */
    function prefetchNotes(): void {
      const b = bind()
      ahead = null
      if (rawNotes().length > 0) return
      const done = fetchNotes()
      ahead = { epoch: b.epoch, done }
    }

    /** `answering` is called once the answer begins to arrive, before anything of it is taken in. */
    async function loadNoteList(b: Bound, parentId: string | null | undefined, search: string | null | undefined, answering: () => void): Promise<void> {
      if (rawNotes().length === 0) listLoading.value = true
      listRequestsOut += 1
      const start = listSeq
      const whole = (parentId === undefined || parentId === null) && (search === undefined || search === null)
      const arriving = arrivingList(b, start, whole && rawNotes().length === 0)
      try {
        const params: Record<string, string> = { all: 'true' }
        if (parentId !== undefined && parentId !== null) params.parent_id = parentId
        if (search !== undefined && search !== null) params.search = search
        // The time-out waits for the answer and for each piece of it, not for
        // the whole download: a list that keeps arriving is no sign of a
        // server out of reach, and going offline over it made the reconnect
        // fetch it again, in a loop.
        const onSlice = (items: unknown[]) => {
          answering()
          arriving.take(items)
        }
        const answer = await deps.useApi().get('/api/notes', params, { longBody: true, onSlice })
        answering()
        if (!isCurrent(b)) return
        const taken = (await arriving.all(answer)) ?? (await takeNoteList(answer, rawNotes()))
        const reply = checkedReply(savedMeanwhile.size > 0 && taken ? taken.map(newestOf) : taken)
        if (!isCurrent(b)) return
        arriving.end()
        const current = rawNotes()
        const merged = mergeNoteList({
          reply,
          current,
          queued: new Set(queueOf(b).map((e) => e.noteId)),
          addedSince: since(addedAt, start),
          removedSince: since(removedAt, start),
        })
        offline.value = false
        // An answer that changes nothing leaves the list, and all drawn from
        // it, alone; the stored list may still lag behind the one shown.
        if (!sameItems(merged, current)) notes.value = merged
        saveShownList(b.data)
      } catch {
        if (!isCurrent(b)) return
        arriving.giveUp()
        if (rawNotes().length === 0 && b.data) showStored(b.data)
        goOffline(b)
      } finally {
        arriving.end()
        listRequestsOut -= 1
        if (listRequestsOut === 0) {
          addedAt.clear()
          removedAt.clear()
          savedMeanwhile.clear()
        }
        if (isCurrent(b)) listLoading.value = false
      }
    }

    /**
     * A list answer taken in while it arrives, slice by slice. With `show`
     * (a start with nothing to show yet), each slice's notes go on screen at
     * once, after what is there: the sidebar fills in while the rest comes.
     * Until the answer is whole, the list is not written to the cache.
     *
     * The worker hands slices over faster than the page draws: taken as
     * each came, dozens ran back to back with no frame between them. They
     * are taken in steps, a frame drawn after each.
     */
    function arrivingList(b: Bound, start: number, show: boolean) {
      const taker = noteListTaker(rawNotes())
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
        if (partList === shown) partList = null
      }

      function showWaiting(): void {
        if (over || !isCurrent(b) || waiting.length === 0) return
        const list = rawNotes()
        const listed = new Set(list.map((n) => n.id))
        const removed = since(removedAt, start)
        const fresh: Note[] = []
        for (const note of waiting) {
          if (listed.has(note.id) || removed.has(note.id)) continue
          const newest = newestOf(note)
          fresh.push(newest)
          if (newest === note) shown.add(note)
        }
        waiting = []
        if (fresh.length === 0) return
        partList = shown
        notes.value = [...list, ...fresh]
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
          notes.value = rawNotes().filter((n) => !shown.has(n))
          if (rawNotes().length > 0) saveShownList(b.data)
        },
      }
    }

    async function fetchNote(id: string): Promise<void> {
      const b = bind()
      loading.value = true
      const noteId = resolveId(b, id)
      try {
        const reply = checkedNoteOf(await deps.useApi().get(notePath(noteId)), noteId)
        if (!isCurrent(b)) return
        heard(reply)
        if (unreadableNote.value === noteId) unreadableNote.value = null
        const cached = b.data?.loadNote(noteId) ?? null
        const open = currentNote.value?.id === noteId ? currentNote.value : null
        if (cached && entryFor(queueOf(b), noteId)) {
          // The local copy holds a change the server has not seen: it stays
          // until the replay has sent it.
          currentNote.value = cached
        } else if (open && open.version > reply.version) {
          // A save finished while this request was out: its answer is newer.
        } else {
          currentNote.value = reply
          b.data?.saveNote(reply)
        }
        offline.value = false
      } catch (e) {
        if (!isCurrent(b)) return
        await b.data?.listWhole()
        if (!isCurrent(b)) return
        currentNote.value = b.data?.loadNote(noteId) ?? listEntry(noteId)
        // An answer that is not the note is no sign of a server out of reach;
        // it is not taken, and the page says so.
        if (e instanceof UnexpectedReplyError) unreadableNote.value = noteId
        else goOffline(b)
      } finally {
        if (isCurrent(b)) loading.value = false
      }
    }

    /**
     * The open note again, after something other than this page changed it
     * (an agent run). The answer is taken only when it is newer and nothing
     * of the note waits to be sent; whether the page shows it is the page's
     * call (it keeps text it has not sent). A failure changes nothing.
     */
    async function refreshOpenNote(): Promise<void> {
      const b = bind()
      const open = currentNote.value
      if (!open || isTempId(open.id)) return
      let reply: Note
      try {
        reply = checkedNote(await deps.useApi().get(notePath(open.id)))
      } catch {
        return
      }
      const now = currentNote.value
      if (!isCurrent(b) || !now || now.id !== reply.id || reply.version <= now.version) return
      if (entryFor(queueOf(b), reply.id)) return
      currentNote.value = reply
      b.data?.saveNote(reply)
    }

    function hasPendingMutation(id: string): boolean {
      const b = bind()
      return entryFor(queueOf(b), resolveId(b, id)) !== undefined
    }

    function getCachedNoteData(id: string): { title: string; content: string } | null {
      const b = bind()
      const cached = b.data?.loadNote(resolveId(b, id))
      return cached ? { title: cached.title, content: cached.content } : null
    }

    // ----- creating and saving: kept locally when the server cannot take them

    async function createNote(request: NoteCreate): Promise<Note> {
      const b = bind()
      const body: NoteCreate = { ...request }
      // A notebook made offline and created since is sent under its server id.
      if (typeof body.parent_id === 'string') body.parent_id = resolveId(b, body.parent_id)
      try {
        const known = (id: string) => listOf(b).some((n) => n.id === id) || !!b.data?.loadNote(id)
        const created = checkedCreatedNote(await deps.useApi().post('/api/notes', body), body, known)
        if (isCurrent(b)) {
          appendToList(created)
          saveShownList(b.data)
        }
        return created
      } catch (e) {
        const local = buildLocalNote(body)
        if (isCurrent(b)) listAdded(local.id)
        if (b.data) {
          const known = listOf(b)
          b.data.saveNote(local, true)
          b.data.queue({ action: 'create', noteId: local.id })
          if (mayHaveBeenApplied(e)) b.data.setUnconfirmed(local.id, unconfirmedCreate(body, known))
        }
        changeList(b, (list) => [...list, local])
        goOffline(b)
        return local
      }
    }

    /** Runs `work` under the note's lock, under the id the note has once the lock is held. */
    async function underNoteLock<T>(b: Bound, id: string, work: (noteId: string) => Promise<T>): Promise<T> {
      for (;;) {
        const noteId = resolveId(b, id)
        let moved = false
        const result = await noteLock(noteId, async () => {
          // A replayed create may have given the note its server id while we waited.
          if (resolveId(b, id) !== noteId) {
            moved = true
            return undefined as T
          }
          return work(noteId)
        })
        if (!moved) return result
      }
    }

    /** The copy a save builds on: the open note, else the pending copy, else the list entry. */
    function localCopyForSave(b: Bound, noteId: string, queued: OfflineMutation | undefined): Note | null {
      if (isCurrent(b)) {
        if (currentNote.value?.id === noteId) return toRaw(currentNote.value)
        const pending = queued ? b.data?.loadNote(noteId) : null
        return pending ?? listEntry(noteId)
      }
      return b.data?.loadNote(noteId) ?? listOf(b).find((n) => n.id === noteId) ?? null
    }

    function showSaved(b: Bound, note: Note): void {
      if (!isCurrent(b)) return
      if (currentNote.value?.id === note.id) currentNote.value = note
      replaceInList(note)
    }

    /**
     * What a save builds on: the base kept with an unsent change, else the
     * caller's (the page's text was built on it), else the copy the store
     * holds: its version, with the texts of the server's copy of that version.
     */
    function baseForSave(b: Bound, noteId: string, local: Note | null, pending: Note | null, given?: NoteBase): NoteBase {
      if (pending) return unsentBaseOf(pending)
      if (given && given.version > 0) return given
      if (!local) return { version: 0, title: null, content: null }
      const cached = b.data?.loadNote(noteId)
      return baseOf(cached && cached.version === local.version ? cached : local)
    }

    /**
     * Saves a change of a note. `base`: the server version (and its texts)
     * the change was built on, when the caller knows better than the store
     * (the page, whose text may be older than a copy fetched meanwhile).
     */
    async function updateNote(id: string, patch: NotePatch, base?: NoteBase): Promise<Note | null> {
      const b = bind()
      saving.value = true
      try {
        return await underNoteLock(b, id, async (noteId) => {
          // A list entry read without its text must not become the note's copy.
          await b.data?.listWhole()
          const queued = entryFor(queueOf(b), noteId)
          const local = localCopyForSave(b, noteId, queued)
          const { version: _given, ...fields } = patch
          const pending = queued?.action === 'update' ? (b.data?.loadNote(noteId) ?? local) : null
          const attempt: SaveAttempt = {
            // The note still holds an unsent change: send it along, as the
            // replay would, so that saving part of the note does not drop the rest.
            fields: pending ? { ...replayBody(pending), ...fields } : fields,
            base: baseForSave(b, noteId, local, pending, base),
          }
          if (!isCurrent(b)) return keepLocally(b, noteId, local, attempt)
          const asSent = { ...attempt.fields }
          const over = attempt.base.version
          // The caller's last save came back merged and its text is still built on what it sent.
          const merged = !pending && base ? mergedSaves.get(noteId) : undefined
          const rebased = merged && merged.over === over ? rebaseOnMerged(merged, attempt.fields) : null
          if (merged && rebased) {
            attempt.fields = rebased
            attempt.base = baseOf(merged.result)
          }
          try {
            const saved = await saveOverSeen(deps.useApi(), noteId, attempt, conflictSide(b, noteId))
            heard(saved)
            if (typeof asSent.title === 'string' && asSent.title !== saved.title) rememberMerged(noteId, over, asSent, saved)
            else if (typeof asSent.content === 'string' && asSent.content !== saved.content) rememberMerged(noteId, over, asSent, saved)
            else mergedSaves.delete(noteId)
            b.data?.saveNote(saved)
            if (queued?.action === 'update') {
              b.data?.unqueue(queued)
              queueSent.value += 1
            }
            showSaved(b, saved)
            if (isCurrent(b)) saveShownList(b.data)
            return saved
          } catch (e) {
            const merged = keepLocally(b, noteId, local, attempt)
            // A refusal for good is no sign of a server out of reach: the
            // replay sets the change aside and brings it back into a note now.
            if (isRefusedForGood(e)) void Promise.resolve().then(() => syncOfflineMutations())
            else goOffline(b)
            return merged
          }
        })
      } finally {
        if (isCurrent(b)) saving.value = false
      }
    }

    /** What a save of the note does when another writer's version stands on the server. */
    function conflictSide(b: Bound, noteId: string): ConflictSide {
      return {
        keepCopy: async (create) => {
          const data = b.data
          const { note, made } = await keepConflictCopy(
            {
              api: deps.useApi(),
              load: (id) => data?.conflictCopy(id) ?? null,
              save: (id, record) => data?.setConflictCopy(id, record),
              knownNotes: () => listOf(b),
            },
            noteId,
            create,
          )
          keptBeside(b, noteId, note, made)
        },
        textsOf: (version) => {
          const texts = versionTexts.get(noteId)
          return texts && texts.version === version ? texts : null
        },
        seen: heard,
      }
    }

    /** A note made (or brought up to date) to keep the other side of a conflict: listed, and told to the page once. */
    function keptBeside(b: Bound, noteId: string, copy: Note, made = true): void {
      b.data?.saveNote(copy)
      changeList(b, (list) => [...list.filter((n) => n.id !== copy.id), copy])
      if (!isCurrent(b)) return
      listAdded(copy.id)
      if (!made && conflictCopies.value.some((c) => c.copyId === copy.id)) return
      conflictCopies.value = [...conflictCopies.value.filter((c) => c.copyId !== copy.id), { noteId, copyId: copy.id, copyTitle: copy.title }]
    }

    /** Keeps a change that could not be sent: merged into the local copy with its base, and queued. */
    function keepLocally(b: Bound, noteId: string, local: Note | null, attempt: SaveAttempt): Note | null {
      if (!local) return null
      const merged: Note = {
        ...local,
        ...attempt.fields,
        id: local.id,
        updated_at: new Date().toISOString(),
        version: attempt.base.version,
        [UNSENT_BASE_FIELD]: attempt.base,
      }
      if (b.data) {
        b.data.saveNote(merged, true)
        // A local note's create will carry the merged state.
        if (entryFor(b.data.loadQueue(), noteId)?.action !== 'create') b.data.queue({ action: 'update', noteId })
      }
      if (isCurrent(b) && currentNote.value?.id === noteId) currentNote.value = merged
      changeList(b, (list) => list.map((n) => (n.id === noteId ? merged : n)))
      return merged
    }

    // ----- drafts: the text being typed, kept on disk until saved or queued

    function keepDraft(draft: NoteDraft): void {
      bind().data?.saveDraft(draft)
    }

    /** Drops the note's draft, unless it holds a text other than `sent` (typed since); a field not sent is not compared. */
    function dropDraft(noteId: string, sent?: { title?: string; content?: string }): void {
      const data = bind().data
      const kept = data?.loadDraft(noteId)
      if (!kept) return
      if (sent && ((sent.title !== undefined && kept.title !== sent.title) || (sent.content !== undefined && kept.content !== sent.content))) return
      data?.removeDraft(noteId)
    }

    /** Saves the drafts an earlier run left (it ended before it saved them), each over its own base. */
    async function sendDrafts(): Promise<void> {
      const b = bind()
      const drafts = b.data?.loadDrafts() ?? []
      await Promise.all(
        drafts.map(async (draft) => {
          const kept = await updateNote(draft.noteId, { title: draft.title, content: draft.content }, draft.base)
          if (kept && isCurrent(b)) dropDraft(draft.noteId, draft)
        }),
      )
    }

    // ----- changes that need the server: failures go back to the caller

    async function ensureInbox(): Promise<Note> {
      const b = bind()
      const known = rawNotes().find((n) => n.is_default && n.type === 'folder')
      if (known) return known
      const inbox = checkedNote(await deps.useApi().get('/api/notes/inbox'))
      if (isCurrent(b) && !listEntry(inbox.id)) appendToList(inbox)
      return inbox
    }

    async function deleteNote(id: string): Promise<void> {
      const b = bind()
      const noteId = resolveId(b, id)
      await deps.useApi().del(notePath(noteId))
      if (!isCurrent(b)) return
      removeFromList((n) => n.id !== noteId)
      if (currentNote.value?.id === noteId) currentNote.value = null
    }

    async function deleteFolder(id: string): Promise<void> {
      const b = bind()
      const folderId = resolveId(b, id)
      await deps.useApi().del(notePath(folderId))
      if (!isCurrent(b)) return
      const gone = (n: Note) => n.id === folderId || n.parent_id === folderId
      removeFromList((n) => !gone(n))
      if (currentNote.value && gone(currentNote.value)) currentNote.value = null
    }

    async function moveNote(id: string, parentId: string | null): Promise<Note> {
      const b = bind()
      const noteId = resolveId(b, id)
      const target = parentId === null ? null : resolveId(b, parentId)
      const moved = checkedNote(await deps.useApi().patch(`${notePath(noteId)}/move`, { parent_id: target }))
      if (!isCurrent(b)) return moved
      replaceInList(moved)
      const open = currentNote.value && toRaw(currentNote.value)
      if (open?.id === moved.id) {
        // The move gave the note a new version; the open note takes it (and
        // only what the move changed), or its next save would be refused as
        // a conflict and the typing in it lost.
        currentNote.value = { ...open, parent_id: moved.parent_id, version: moved.version, updated_at: moved.updated_at }
      }
      return moved
    }

    async function fetchTree(id: string): Promise<void> {
      const b = bind()
      const tree = await deps.useApi().get(`${notePath(resolveId(b, id))}/tree`)
      if (isCurrent(b)) noteTree.value = tree
    }

    async function togglePublic(id: string, isPublic: boolean, password?: string): Promise<Note> {
      const b = bind()
      const body: { is_public: boolean; share_password?: string } = { is_public: isPublic }
      if (password) body.share_password = password
      const shared = checkedNote(await deps.useApi().patch(`${notePath(resolveId(b, id))}/share`, body))
      showSaved(b, shared)
      return shared
    }

    async function fetchTrash(): Promise<Note[]> {
      return checkedReply(normalizeNoteList(await deps.useApi().get('/api/notes/trash')))
    }

    async function restoreNote(id: string): Promise<Note> {
      const b = bind()
      const restored = checkedNote(await deps.useApi().patch(`${notePath(resolveId(b, id))}/restore`, {}))
      if (isCurrent(b)) appendToList(restored)
      return restored
    }

    async function permanentDeleteNote(id: string): Promise<void> {
      const b = bind()
      await deps.useApi().del(`${notePath(resolveId(b, id))}/permanent`)
    }

    // ----- the offline queue's replay

    function replayContext(b: Bound, data: AccountData): ReplayContext {
      return {
        api: deps.useApi(),
        data,
        stillCurrent: () => isCurrent(b),
        lock: noteLock,
        localCopy: (id) => data.loadNote(id) ?? listOf(b).find((n) => n.id === id) ?? null,
        knownNotes: () => listOf(b),
        created(tempId, note) {
          if (!isCurrent(b)) {
            data.updateList((list) => withCreatedNote(list, tempId, note))
            return
          }
          notes.value = withCreatedNote(rawNotes(), tempId, note)
          listRemoved(tempId)
          listAdded(note.id)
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
      changeList(b, (list) => {
        const kept = list.filter((n) => n.id !== gone)
        return kept.some((n) => n.id === note.id) ? kept.map((n) => (n.id === note.id ? note : n)) : [...kept, note]
      })
      if (!isCurrent(b)) return
      listAdded(note.id)
      if (gone) listRemoved(gone)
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
        saveShownList(data)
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

    // ----- the reconnect probe

    function _startReconnectInterval(): void {
      if (probeTimer !== null) return
      probeTimer = setInterval(() => void checkConnection(), RECONNECT_INTERVAL_MS)
    }

    function _stopReconnectInterval(): void {
      if (probeTimer !== null) clearInterval(probeTimer)
      if (reconnectedTimer !== null) clearTimeout(reconnectedTimer)
      probeTimer = null
      reconnectedTimer = null
    }

    async function checkConnection(): Promise<void> {
      const b = bind()
      if (!offline.value) return
      reconnecting.value = true
      let answers: boolean
      try {
        answers = await probeHealth(deps.getServerBase())
      } catch {
        answers = false
      }
      if (!isCurrent(b)) return
      if (!answers) {
        reconnecting.value = false
        return
      }
      offline.value = false
      reconnecting.value = false
      reconnected.value = true
      _stopReconnectInterval()
      const caughtUp = syncOfflineMutations().then(() => fetchNotes())
      reconnectedTimer = setTimeout(() => {
        reconnectedTimer = null
        if (isCurrent(b)) reconnected.value = false
      }, RECONNECTED_SHOWN_MS)
      await caughtUp
    }

    return {
      notes,
      currentNote,
      noteTree,
      listLoading,
      loading,
      saving,
      offline,
      reconnecting,
      reconnected,
      refusedChanges,
      conflictCopies,
      recoveredChanges,
      unreadableNote,
      queueSent,
      listTextsIn,
      fetchNotes,
      prefetchNotes,
      fetchNote,
      refreshOpenNote,
      createNote,
      ensureInbox,
      updateNote,
      deleteNote,
      deleteFolder,
      moveNote,
      fetchTree,
      togglePublic,
      fetchTrash,
      restoreNote,
      permanentDeleteNote,
      hasPendingMutation,
      getCachedNoteData,
      keepDraft,
      dropDraft,
      sendDrafts,
      syncOfflineMutations,
      startOnlineSync,
      _startReconnectInterval,
      _stopReconnectInterval,
      checkConnection,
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
