// Builds the notes and tags stores over the fake server for unit tests, with
// a switchable signed-in account, and reads what they left in storage (an
// in-memory IndexedDB, fake-indexeddb, per test).
import 'fake-indexeddb/auto'
import { IDBFactory } from 'fake-indexeddb'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, vi } from 'vitest'
import { ref } from 'vue'
import { activeStorage, localStorageBacking } from '../accountStorage'
import { useDataStorage, type DataStorage } from '../dataStorage'
import { createNotesStore, getNotesStore } from '../notesStore'
import type { Note, OfflineMutation } from '../noteRecords'
import { openDataStorage } from '../storageStart'
import { createTagsStore } from '../tagsStore'
import { fakeNotesApi } from './fakeNotesApi'

/**
 * Each test starts from an empty database (local storage empty too), quiet
 * warnings and real timers, and leaves no probe running.
 */
export function freshStoresEachTest(): void {
  beforeEach(async () => {
    localStorage.clear()
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    await freshDatabase()
  })
  afterEach(() => {
    getNotesStore()._stopReconnectInterval()
    vi.useRealTimers()
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
  })
}

/** Each test starts with local storage empty and quiet warnings, and leaves no storage of its own behind. */
export function storageEachTest(): void {
  beforeEach(() => {
    localStorage.clear()
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  })
  afterEach(() => {
    useDataStorage(null)
    vi.restoreAllMocks()
  })
}

export function storesOver(initial: Note[] = [], account: string | null = 'u1') {
  setActivePinia(createPinia())
  const server = fakeNotesApi(initial)
  const signedIn = ref<string | null>(account)
  const currentAccount = () => signedIn.value
  const useNotes = createNotesStore({ useApi: () => server.api, getServerBase: () => 'http://api.test', currentAccount })
  const useTags = createTagsStore({ useApi: () => server.api, currentAccount })
  return { server, signedIn, notes: useNotes(), tags: useTags() }
}

/** Opens the data layer's storage over a new, empty database. */
export function freshDatabase(): Promise<DataStorage> {
  return openDataStorage({ indexedDB: new IDBFactory(), localStorage })
}

/** Puts a value in the signed-in account's storage before the stores start. */
export function seedStorage(key: string, value: unknown, account = 'u1'): void {
  activeStorage().set('quorin_cache_owner', account)
  activeStorage().set(key, value)
}

export function stored<T = unknown>(key: string): T | null {
  return (activeStorage().get(key) as T | undefined) ?? null
}

/** The stored keys that begin with `prefix`. */
export const storedKeys = (prefix: string) => activeStorage().keys().filter((k) => k.startsWith(prefix))

/** Makes local storage the data layer's storage, as when the database cannot be opened. */
export function onLocalStorage(storage: Storage = localStorage): void {
  vi.stubGlobal('localStorage', storage)
  useDataStorage(localStorageBacking())
}

export const storedQueue = () => stored<OfflineMutation[]>('quorin_offline_mutations') ?? []
export const storedNote = (id: string) => stored<Note>(`quorin_cached_note_${id}`)
export const storedList = () => stored<Note[]>('quorin_cached_notes')

/** A local storage that holds at most `limit` characters, keys and values counted. */
export function limitedStorage(limit: number): Storage {
  const items = new Map<string, string>()
  const used = () => [...items].reduce((n, [k, v]) => n + k.length + v.length, 0)
  return {
    get length() {
      return items.size
    },
    key: (i) => [...items.keys()][i] ?? null,
    getItem: (k) => items.get(k) ?? null,
    setItem(k, v) {
      if (used() - (items.has(k) ? k.length + items.get(k)!.length : 0) + k.length + v.length > limit) {
        throw new DOMException('full', 'QuotaExceededError')
      }
      items.set(k, String(v))
    },
    removeItem: (k) => void items.delete(k),
    clear: () => items.clear(),
  }
}
