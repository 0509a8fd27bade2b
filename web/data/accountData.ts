// What the notes and tags stores keep for one account: the
// note list, one copy per note, the tag list, the offline queue and its
// bookkeeping. Reads never fail (missing or unreadable data reads as empty
// and invalid parts are dropped); writes never throw.
//
// When storage is full, an unsent change comes first: to keep it, copies of
// notes without a pending change and then the list are given up (the server
// has them). A list too large to be written is removed rather than left
// behind stale.
import { toRaw } from 'vue'
import {
  accountStorage,
  CONFLICT_COPY_PREFIX,
  NOTE_CACHE_PREFIX,
  NOTE_DRAFT_PREFIX,
  NOTES_CACHE_KEY,
  OFFLINE_QUEUE_KEY,
  REFUSED_CHANGES_KEY,
  SERVER_ID_PREFIX,
  TAGS_CACHE_KEY,
  UNCONFIRMED_CREATE_PREFIX,
} from './accountStorage'
import { parseCopyRecord, type ConflictCopyRecord } from './conflictCopies'
import { parseBase, type NoteBase } from './noteBase'
import { isTempId, normalizeNote, normalizeNoteList, normalizeTagList, type Note, type OfflineMutation, type Tag } from './noteRecords'
import { parseQueue, withEntry, withoutEntry } from './offlineQueue'
import { sameNoteList } from './sameNoteList'
import type { RefusedChange } from './syncFailures'
import { parseUnconfirmedCreate, type UnconfirmedCreate } from './unconfirmedCreates'

export type AccountData = ReturnType<typeof accountData>

/** The text of a note as typed, not yet saved or queued, and the server version it was built on. */
export interface NoteDraft {
  noteId: string
  title: string
  content: string
  base: NoteBase
}

function parseDraft(raw: unknown): NoteDraft | null {
  if (typeof raw !== 'object' || raw === null) return null
  const r = raw as Record<string, unknown>
  const base = parseBase(r.base)
  if (typeof r.noteId !== 'string' || r.noteId === '' || typeof r.title !== 'string' || typeof r.content !== 'string' || !base) return null
  return { noteId: r.noteId, title: r.title, content: r.content, base }
}

export function accountData(account: string) {
  const storage = accountStorage(account)
  // Copies holding unsent changes written by this page: spared even before
  // their queue entry is written.
  const pendingCopies = new Set<string>()

  // The queue is read before every replayed entry: its parsed value is kept
  // while the stored value stays the same.
  let parsedQueue: { raw: unknown; value: OfflineMutation[] } | null = null

  /** The stored value; the readers below copy what they keep, and never change it. */
  function read(key: string): unknown {
    return storage.get(key)
  }

  function write(key: string, value: unknown, durable = false): boolean {
    return storage.set(key, value, durable)
  }

  /** Frees room for an unsent change: copies of notes with nothing pending, then the list. */
  function makeRoom(): void {
    const pending = new Set([...pendingCopies, ...loadQueue().map((e) => e.noteId)])
    for (const key of storage.keys(NOTE_CACHE_PREFIX)) {
      if (!pending.has(key.slice(NOTE_CACHE_PREFIX.length))) storage.remove(key)
    }
  }

  /** Writes an unsent change, giving up caches when storage refuses it. */
  function writeKeeping(key: string, value: unknown): void {
    if (write(key, value, true)) return
    makeRoom()
    if (write(key, value, true)) return
    storage.remove(NOTES_CACHE_KEY)
    write(key, value, true)
  }

  function loadQueue(): OfflineMutation[] {
    const raw = read(OFFLINE_QUEUE_KEY)
    if (parsedQueue === null || parsedQueue.raw !== raw || raw === undefined) parsedQueue = { raw, value: parseQueue(raw) }
    return [...parsedQueue.value]
  }

  function saveQueue(queue: readonly OfflineMutation[]): void {
    writeKeeping(OFFLINE_QUEUE_KEY, queue)
  }

  function loadNote(id: string): Note | null {
    return normalizeNote(read(NOTE_CACHE_PREFIX + id))
  }

  function loadList(): Note[] {
    // The stored notes themselves where they need no mending: a large list
    // read at start without its texts gets them back into these very notes,
    // so whoever holds them has the texts without a new list.
    return normalizeNoteList(read(NOTES_CACHE_KEY), true) ?? []
  }

  function saveList(notes: readonly Note[]): void {
    const raw = toRaw(notes)
    const stored = read(NOTES_CACHE_KEY)
    if (Array.isArray(stored) && sameNoteList(stored, raw)) return
    // A copy of the raw list: the stored value must not change with the
    // store's, and copying through its reactive proxies costs several times more.
    if (!write(NOTES_CACHE_KEY, [...raw])) storage.remove(NOTES_CACHE_KEY)
  }

  /** The server id a note made offline has received, or null. */
  function serverIdOf(tempId: string): string | null {
    const id = storage.get(SERVER_ID_PREFIX + tempId)
    return typeof id === 'string' && id !== '' ? id : null
  }

  function loadRefused(): RefusedChange[] {
    const raw = read(REFUSED_CHANGES_KEY)
    if (!Array.isArray(raw)) return []
    return raw.filter(
      (r): r is RefusedChange => typeof r === 'object' && r !== null && typeof (r as RefusedChange).noteId === 'string',
    )
  }

  return {
    account,

    loadList,
    saveList,
    /**
     * Resolves when the stored list holds its notes' texts: a large list is
     * read at start without them (they read as empty until then). `now`:
     * needed now, rather than once the page has drawn the list.
     */
    listWhole: (now = true): Promise<void> => storage.whole(NOTES_CACHE_KEY, now),
    /** The stored list with a change applied, for an account that is not on screen. */
    updateList(change: (notes: Note[]) => Note[]): void {
      saveList(change(loadList()))
    },

    loadNote,
    /** `pending`: the copy holds a change the server has not seen. */
    saveNote(note: Note, pending = false): void {
      if (pending) {
        pendingCopies.add(note.id)
        writeKeeping(NOTE_CACHE_PREFIX + note.id, note)
      } else {
        pendingCopies.delete(note.id)
        write(NOTE_CACHE_PREFIX + note.id, note)
      }
    },
    removeNote(id: string): void {
      pendingCopies.delete(id)
      storage.remove(NOTE_CACHE_PREFIX + id)
    },

    loadQueue,
    saveQueue,
    queue(entry: OfflineMutation): void {
      saveQueue(withEntry(loadQueue(), entry))
    },
    unqueue(entry: OfflineMutation): void {
      saveQueue(withoutEntry(loadQueue(), entry))
    },

    serverIdOf,
    /** The id a note now has: a replaced temporary id gives its server id. */
    resolveId(id: string): string {
      return isTempId(id) ? (serverIdOf(id) ?? id) : id
    },
    setServerId(tempId: string, serverId: string): void {
      writeKeeping(SERVER_ID_PREFIX + tempId, serverId)
    },
    /** Every server id that a note made offline has received. */
    serverIdsGiven(): Set<string> {
      return new Set(storage.keys(SERVER_ID_PREFIX).map((key) => serverIdOf(key.slice(SERVER_ID_PREFIX.length)) ?? ''))
    },

    unconfirmedCreate(tempId: string): UnconfirmedCreate | null {
      return parseUnconfirmedCreate(read(UNCONFIRMED_CREATE_PREFIX + tempId))
    },
    setUnconfirmed(tempId: string, sent: UnconfirmedCreate | null): void {
      if (sent) writeKeeping(UNCONFIRMED_CREATE_PREFIX + tempId, sent)
      else storage.remove(UNCONFIRMED_CREATE_PREFIX + tempId)
    },

    conflictCopy(noteId: string): ConflictCopyRecord | null {
      return parseCopyRecord(read(CONFLICT_COPY_PREFIX + noteId))
    },
    setConflictCopy(noteId: string, record: ConflictCopyRecord): void {
      writeKeeping(CONFLICT_COPY_PREFIX + noteId, record)
    },

    loadRefused,
    addRefused(change: RefusedChange): void {
      writeKeeping(REFUSED_CHANGES_KEY, [...loadRefused(), change])
    },
    saveRefused(changes: readonly RefusedChange[]): void {
      writeKeeping(REFUSED_CHANGES_KEY, changes)
    },

    loadDrafts(): NoteDraft[] {
      return storage
        .keys(NOTE_DRAFT_PREFIX)
        .map((key) => parseDraft(read(key)))
        .filter((d): d is NoteDraft => d !== null)
    },
    loadDraft(noteId: string): NoteDraft | null {
      return parseDraft(read(NOTE_DRAFT_PREFIX + noteId))
    },
    /** Written to disk at once: it is what a crash of the page would otherwise take. */
    saveDraft(draft: NoteDraft): void {
      writeKeeping(NOTE_DRAFT_PREFIX + draft.noteId, draft)
    },
    removeDraft(noteId: string): void {
      storage.remove(NOTE_DRAFT_PREFIX + noteId)
    },

    loadTags(): Tag[] {
      return normalizeTagList(read(TAGS_CACHE_KEY)) ?? []
    },
    saveTags(tags: readonly Tag[]): void {
      write(TAGS_CACHE_KEY, tags.map((t) => toRaw(t)))
    },
  }
}
