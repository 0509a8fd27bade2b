// Reading: the note list and the open note from the server, with the cached
// copies shown where the server cannot be reached.
import type { ApiClient } from '@/core/client/apiClient'
import type { Bound } from './accountFollower'
import { arrivingList } from './arrivingNoteList'
import { takeNoteList } from './noteListIntake'
import { mergeNoteList } from './noteListMerge'
import { isTempId, type Note } from './noteRecords'
import type { FollowedAccount, NotesState } from './notesState'
import { entryFor } from './offlineQueue'
import { checkedNote, notePath } from './replay'
import { checkedNoteOf } from './saveConflict'
import type { ShownNoteList } from './shownNoteList'
import { checkedReply, UnexpectedReplyError } from './syncFailures'

export interface NoteReadingParts {
  useApi: () => ApiClient
  state: NotesState
  account: FollowedAccount
  list: ShownNoteList
  /** A request of the account found the server out of reach. */
  goOffline: (b: Bound) => void
  /** The server's copy of a note was read. */
  heard: (note: Note) => void
}

const sameItems = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((x, i) => x === b[i])

export function noteReading(parts: NoteReadingParts) {
  const { useApi, state, account, list, goOffline, heard } = parts
  const { notes, currentNote, listLoading, loading, offline, unreadableNote } = state
  const { bind, isCurrent } = account
  const { rawNotes, resolveId, queueOf } = list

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
    const start = list.requestOut()
    const whole = (parentId === undefined || parentId === null) && (search === undefined || search === null)
    const arriving = arrivingList(parts, b, start, whole && rawNotes().length === 0)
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
      const answer = await useApi().get('/api/notes', params, { longBody: true, onSlice })
      answering()
      if (!isCurrent(b)) return
      const taken = (await arriving.all(answer)) ?? (await takeNoteList(answer, rawNotes()))
      const reply = checkedReply(taken && list.newestIn(taken))
      if (!isCurrent(b)) return
      arriving.end()
      const current = rawNotes()
      const merged = mergeNoteList({
        reply,
        current,
        queued: new Set(queueOf(b).map((e) => e.noteId)),
        addedSince: list.addedSince(start),
        removedSince: list.removedSince(start),
      })
      offline.value = false
      // An answer that changes nothing leaves the list, and all drawn from
      // it, alone; the stored list may still lag behind the one shown.
      if (!sameItems(merged, current)) notes.value = merged
      list.saveShownList(b.data)
    } catch {
      if (!isCurrent(b)) return
      arriving.giveUp()
      if (rawNotes().length === 0 && b.data) list.showStored(b.data)
      goOffline(b)
    } finally {
      arriving.end()
      list.requestEnded()
      if (isCurrent(b)) listLoading.value = false
    }
  }

  async function fetchNote(id: string): Promise<void> {
    const b = bind()
    loading.value = true
    const noteId = resolveId(b, id)
    try {
      const reply = checkedNoteOf(await useApi().get(notePath(noteId)), noteId)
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
      currentNote.value = b.data?.loadNote(noteId) ?? list.listEntry(noteId)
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
      reply = checkedNote(await useApi().get(notePath(open.id)))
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

  return { fetchNotes, prefetchNotes, fetchNote, refreshOpenNote, hasPendingMutation, getCachedNoteData }
}
