// Opens the data layer's storage once per page, before the stores are first
// used: the IndexedDB mirror, with what local storage held until now moved
// into it, or local storage itself when the database cannot be opened.
import {
  asidePrefix,
  CACHE_OWNER_KEY,
  expendableKeys,
  isDataKey,
  isNoteCopyKey,
  isPlainTextKey,
  localStorageBacking,
  NOTE_CACHE_PREFIX,
  OFFLINE_QUEUE_KEY,
  queuedIds,
  REFUSED_CHANGES_KEY,
  splitKey,
} from './accountStorage'
import { localStorageData, mirroredData, useDataStorage, type DataStorage, type MirroredData } from './dataStorage'
import { openIdbEntries, type EarlyReads, type EntryStoreName, type IdbEntries } from './idbEntries'
import { withReadContents } from './listContents'
import { parseQueue } from './offlineQueue'

export const DATABASE_NAME = 'quorin-data'
/** In the database: the token of the last move from local storage that it holds. */
export const MOVED_MARKER_KEY = 'quorin_data_moved'
/** In local storage, while a move is under way: the token the database records when it has the data. */
export const MOVE_TOKEN_KEY = 'quorin_data_move'

export interface StorageEnvironment {
  indexedDB?: IDBFactory | null
  /** The connection the page's first script opened, if it did (see index.html). */
  early?: Promise<IDBDatabase | null> | null
  /** The first reads that script asked for on that connection, if it did. */
  earlyReads?: Promise<EarlyReads | null> | null
  localStorage?: Storage | null
  name?: string
}

const storeOf = (key: string): EntryStoreName => (isNoteCopyKey(key) ? 'notes' : 'entries')

let started: Promise<DataStorage> | null = null

/** The page's storage, opened on the first call; later calls wait for the same opening. */
export function startDataStorage(): Promise<DataStorage> {
  return (started ??= openDataStorage())
}

/**
 * Opens the storage and makes it the data layer's. Never fails: when the
 * database refuses, local storage serves as before and the console says so once.
 */
export async function openDataStorage(env: StorageEnvironment = defaultEnvironment()): Promise<DataStorage> {
  const local = env.localStorage === undefined ? globalLocalStorage() : env.localStorage
  let idb: IdbEntries | null = null
  try {
    if (!env.indexedDB) throw new Error('IndexedDB is not available')
    idb = await openIdbEntries(env.indexedDB, env.name ?? DATABASE_NAME, env.early, env.earlyReads)
    const mirror = await readMirror(idb)
    await moveFromLocalStorage(idb, mirror, local)
    useDataStorage(mirror)
    void mirror.readRest()
    return mirror
  } catch (e) {
    idb?.close()
    console.warn('The local database cannot be used; notes are cached in local storage instead:', e)
    // What this page now writes to local storage is newer than anything an
    // earlier move left there: the next move must take it, not skip it.
    try {
      local?.removeItem(MOVE_TOKEN_KEY)
    } catch {
      // nothing to do
    }
    const fallback = env.localStorage === undefined ? localStorageBacking() : localStorageData(() => local, isPlainTextKey)
    useDataStorage(fallback)
    return fallback
  }
}

// Reading either global may throw where storage is switched off.
function defaultEnvironment(): StorageEnvironment {
  try {
    const page = globalThis as { quorinEarlyDatabase?: Promise<IDBDatabase | null>; quorinEarlyReads?: Promise<EarlyReads | null> }
    return { indexedDB: globalThis.indexedDB ?? null, early: page.quorinEarlyDatabase, earlyReads: page.quorinEarlyReads }
  } catch {
    return { indexedDB: null }
  }
}

function globalLocalStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

/**
 * Everything but the per-note copies is read now, and so are the copies
 * that queued changes need; the other copies follow in the background, and
 * so do the texts of a long list's notes, once the page has drawn the list.
 */
async function readMirror(idb: IdbEntries): Promise<MirroredData> {
  const [{ values: entries, later }, noteKeys] = await Promise.all([idb.readAllFirst('entries'), idb.readKeys('notes')])
  const view = { get: (key: string) => entries.get(key) } as DataStorage
  const needed = noteKeys.filter((key) => {
    const { prefix, base } = splitKey(key)
    return queuedIds(view, prefix).has(base.slice(NOTE_CACHE_PREFIX.length))
  })
  const copies = await idb.readSome('notes', needed)
  const loaded = new Map([...entries, ...copies])
  return mirroredData(
    idb,
    loaded,
    noteKeys.filter((key) => !copies.has(key)),
    { storeOf, expendable: expendableKeys, refill: withReadContents },
    later,
  )
}

/**
 * Moves the data layer's keys from local storage into the database, once.
 * The data and a token go into the database in one transaction, and local
 * storage is cleared only after it committed; the token tells a restart
 * after an interruption that the data is there already, so nothing is lost
 * or taken twice.
 */
async function moveFromLocalStorage(idb: IdbEntries, mirror: MirroredData, local: Storage | null): Promise<void> {
  if (!local) return
  const keys = localKeys(local).filter(isDataKey)
  const token = local.getItem(MOVE_TOKEN_KEY)
  if (keys.length === 0) {
    if (token !== null) local.removeItem(MOVE_TOKEN_KEY)
    return
  }
  const marker = mirror.get(MOVED_MARKER_KEY)
  if (token === null || token !== marker) {
    const next = token ?? newToken()
    if (token === null) {
      try {
        local.setItem(MOVE_TOKEN_KEY, next)
      } catch {
        // A full local storage: the move goes on without its token.
      }
    }
    const moved = plannedMove(readLocal(local, keys), mirror, mirror.keys().some(isDataKey))
    moved.set(MOVED_MARKER_KEY, next)
    await idb.write(
      [...moved].map(([key, value]) => ({ store: storeOf(key), key, value })),
      true,
    )
    mirror.adopt(moved)
  }
  for (const key of keys) local.removeItem(key)
  local.removeItem(MOVE_TOKEN_KEY)
}

function localKeys(local: Storage): string[] {
  const out: string[] = []
  for (let i = 0; i < local.length; i++) {
    const key = local.key(i)
    if (key !== null) out.push(key)
  }
  return out
}

function readLocal(local: Storage, keys: readonly string[]): Map<string, unknown> {
  const out = new Map<string, unknown>()
  for (const key of keys) {
    const text = local.getItem(key)
    if (text === null) continue
    if (isPlainTextKey(key)) {
      out.set(key, text)
      continue
    }
    try {
      out.set(key, JSON.parse(text))
    } catch {
      // Unreadable text reads as nothing wherever it is; keep it as it was.
      out.set(key, text)
    }
  }
  return out
}

const newToken = () =>
  typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`

/**
 * Where each moved value goes. Into an empty database everything goes as it
 * is. A database in use already holds newer data of its own; local storage
 * then holds what a page wrote while the database could not be opened, and
 * it joins the database's data account by account: each account's keys land
 * where the database keeps that account's data, queues are joined (the
 * database's entries first) and refused changes added; otherwise local
 * storage's value, the later one, stands.
 */
function plannedMove(moved: Map<string, unknown>, db: DataStorage, dbHoldsData: boolean): Map<string, unknown> {
  if (!dbHoldsData) return moved
  const localOwner = typeof moved.get(CACHE_OWNER_KEY) === 'string' ? (moved.get(CACHE_OWNER_KEY) as string) : null
  const dbOwnerRaw = db.get(CACHE_OWNER_KEY)
  const dbOwner = typeof dbOwnerRaw === 'string' ? dbOwnerRaw : null
  const out = new Map<string, unknown>()
  for (const [key, value] of moved) {
    if (key === CACHE_OWNER_KEY) continue
    const { prefix, base } = splitKey(key)
    const accountPrefix = prefix === '' ? asidePrefix(localOwner) : prefix
    const target = dbOwner !== null && accountPrefix === asidePrefix(dbOwner) ? base : accountPrefix + base
    const present = db.get(target)
    if (base === OFFLINE_QUEUE_KEY) {
      out.set(target, parseQueue([...parseQueue(present), ...parseQueue(value)]))
    } else if (base === REFUSED_CHANGES_KEY && Array.isArray(present) && Array.isArray(value)) {
      out.set(target, [...(present as unknown[]), ...(value as unknown[])])
    } else {
      out.set(target, value)
    }
  }
  return out
}
