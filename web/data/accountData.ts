// What the notes and tags stores keep in local storage for one account: the
// note list, one copy per note, the tag list, the offline queue and its
// bookkeeping. Reads never fail (missing or unreadable data reads as empty
// and invalid parts are dropped); writes never throw.
//
// When storage is full, an unsent change comes first: to keep it, copies of
// notes without a pending change and then the list are given up (the server
// has them). A list that cannot be written is removed rather than left
// behind stale.
import {
  accountStorage,
  NOTE_CACHE_PREFIX,
  NOTES_CACHE_KEY,
  OFFLINE_QUEUE_KEY,
  REFUSED_CHANGES_KEY,
  SERVER_IDS_KEY,
  TAGS_CACHE_KEY,
  UNCONFIRMED_CREATES_KEY,
} from './accountStorage'
import { normalizeNote, normalizeNoteList, normalizeTagList, type Note, type OfflineMutation, type Tag } from './noteRecords'
import { parseQueue, withEntry, withoutEntry } from './offlineQueue'
import type { RefusedChange } from './syncFailures'
import { parseUnconfirmedCreates, type UnconfirmedCreate } from './unconfirmedCreates'

export type AccountData = ReturnType<typeof accountData>

export function accountData(account: string) {
  const storage = accountStorage(account)
  // Copies holding unsent changes written by this page: spared even before
  // their queue entry is written.
  const pendingCopies = new Set<string>()

  function read(key: string): unknown {
    const text = storage.get(key)
    if (text === null) return undefined
    try {
      return JSON.parse(text)
    } catch {
      return undefined
    }
  }

  function write(key: string, value: unknown): boolean {
    let text: string
    try {
      text = JSON.stringify(value)
    } catch {
      return false
    }
    return storage.set(key, text)
  }

  /** Frees room for an unsent change: copies of notes with nothing pending, then the list. */
  function makeRoom(): void {
    const pending = new Set([...pendingCopies, ...loadQueue().map((e) => e.noteId)])
    for (const key of storage.keys(NOTE_CACHE_PREFIX)) {
      if (!pending.has(key.slice(NOTE_CACHE_PREFIX.length))) storage.remove(key)
    }
  }

  function writeKeeping(key: string, value: unknown): void {
    if (write(key, value)) return
    makeRoom()
    if (write(key, value)) return
    storage.remove(NOTES_CACHE_KEY)
    write(key, value)
  }

  function loadQueue(): OfflineMutation[] {
    return parseQueue(read(OFFLINE_QUEUE_KEY))
  }

  function saveQueue(queue: readonly OfflineMutation[]): void {
    writeKeeping(OFFLINE_QUEUE_KEY, queue)
  }

  function loadNote(id: string): Note | null {
    return normalizeNote(read(NOTE_CACHE_PREFIX + id))
  }

  function loadList(): Note[] {
    return normalizeNoteList(read(NOTES_CACHE_KEY)) ?? []
  }

  function saveList(notes: readonly Note[]): void {
    if (write(NOTES_CACHE_KEY, notes)) return
    makeRoom()
    if (!write(NOTES_CACHE_KEY, notes)) storage.remove(NOTES_CACHE_KEY)
  }

  function loadServerIds(): Record<string, string> {
    const raw = read(SERVER_IDS_KEY)
    if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return {}
    return Object.fromEntries(
      Object.entries(raw).filter((pair): pair is [string, string] => typeof pair[1] === 'string' && pair[1] !== ''),
    )
  }

  function loadUnconfirmed(): Record<string, UnconfirmedCreate> {
    return parseUnconfirmedCreates(read(UNCONFIRMED_CREATES_KEY))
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

    loadServerIds,
    /** The id a note now has: a replaced temporary id gives its server id. */
    resolveId(id: string): string {
      return loadServerIds()[id] ?? id
    },
    setServerId(tempId: string, serverId: string): void {
      writeKeeping(SERVER_IDS_KEY, { ...loadServerIds(), [tempId]: serverId })
    },

    loadUnconfirmed,
    setUnconfirmed(tempId: string, sent: UnconfirmedCreate | null): void {
      const all = loadUnconfirmed()
      if (sent) all[tempId] = sent
      else if (tempId in all) delete all[tempId]
      else return
      writeKeeping(UNCONFIRMED_CREATES_KEY, all)
    },

    loadRefused,
    addRefused(change: RefusedChange): void {
      writeKeeping(REFUSED_CHANGES_KEY, [...loadRefused(), change])
    },

    loadTags(): Tag[] {
      return normalizeTagList(read(TAGS_CACHE_KEY)) ?? []
    },
    saveTags(tags: readonly Tag[]): void {
      write(TAGS_CACHE_KEY, tags)
    },
  }
}
