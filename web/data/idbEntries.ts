// A small promise wrapper over one IndexedDB database of key-value entries,
// in two object stores: `entries` for the small records read at start-up,
// `notes` for the bulky per-note copies that may be read later. Values are
// kept as structured data, so nothing is parsed again on reading.
//
// Writes are ordered: every batch is one read-write transaction, created at
// the moment of the call, and IndexedDB runs transactions over the same
// stores in the order they were created. A batch is committed at once, so a
// page that ends right after a change still leaves it on disk.
//
// A long list (the note list of a large account) is kept in pieces, in a
// third store: IndexedDB copies a value on the page's thread when it is
// written and when it is read, and a list of 10,000 notes copied at once
// would hold the page for a long frame. Each piece is written and read in a
// task of its own, within the one transaction. The items' bulky text field
// (`LATER_FIELD`) is kept in pieces of its own beside the rest: a start can
// read the items without it, draw what it needs, and take the texts in
// afterwards (`readAllFirst`), piece by piece. The page's first script
// (public/earlyDatabase.js) knows this layout too: it asks for a start's
// first reads, pieces included, before this code has loaded, and this code
// takes its requests over.
import { nextTask } from '@/shared/pageTasks'

export const ENTRY_STORES = ['entries', 'notes'] as const
export type EntryStoreName = (typeof ENTRY_STORES)[number]
const PIECES_STORE = 'pieces'
const ALL_STORES = [...ENTRY_STORES, PIECES_STORE]
/** Items per piece of a long list. */
export const PIECE_LENGTH = 250
/**
 * Characters of the items' texts per piece, at most (a single larger text
 * makes a piece of its own): a piece of large notes is copied in one task,
 * and 250 of them held the page as long as a whole list of short ones.
 */
export const PIECE_TEXT = 1 << 20
/** Stands in the entry of a list kept in pieces. */
const PIECES_MARK = '__quorinPieces'
/** In the mark of a list whose items' `LATER_FIELD` is kept apart. */
const APART_MARK = 'apart'
/** The items' field kept apart from the rest of a long list. */
export const LATER_FIELD = 'content'

type PiecesMark = { [PIECES_MARK]: number; [APART_MARK]?: true }
const isPiecesMark = (v: unknown): v is PiecesMark =>
  typeof v === 'object' && v !== null && typeof (v as Record<string, unknown>)[PIECES_MARK] === 'number'
/** A piece of a list stored whole (as lists were before their texts were kept apart). */
const pieceKey = (store: string, key: string, i: number) => `${store}\u0001${key}\u0001${i}`
const headKey = (store: string, key: string, i: number) => `${store}\u0001${key}\u0001h${i}`
const laterKey = (store: string, key: string, i: number) => `${store}\u0001${key}\u0001l${i}`
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)

const textLength = (item: unknown) =>
  isRecord(item) && typeof item[LATER_FIELD] === 'string' ? (item[LATER_FIELD] as string).length : 0

/** Where each piece of `list` ends: after `PIECE_LENGTH` items or once its texts reach `PIECE_TEXT`. */
function pieceEnds(list: readonly unknown[]): number[] {
  const ends: number[] = []
  let start = 0
  let text = 0
  for (let i = 0; i < list.length; i++) {
    text += textLength(list[i])
    if (i + 1 - start >= PIECE_LENGTH || text >= PIECE_TEXT) {
      ends.push(i + 1)
      start = i + 1
      text = 0
    }
  }
  if (start < list.length) ends.push(list.length)
  return ends
}

/** A value written in pieces: a list longer than one piece. */
export function isPiecedList(value: unknown): value is unknown[] {
  if (!Array.isArray(value) || value.length === 0) return false
  if (value.length > PIECE_LENGTH) return true
  let text = 0
  for (const item of value) if ((text += textLength(item)) >= PIECE_TEXT) return value.length > 1
  return false
}

/**
 * The piece without its items' text, and the texts apart (null where an
 * item has none to keep apart). The field stays in each item, empty, so the
 * joined item has its fields in their order.
 */
function splitPiece(items: readonly unknown[]): { heads: unknown[]; later: (string | null)[] } {
  const heads: unknown[] = []
  const later: (string | null)[] = []
  for (const item of items) {
    if (isRecord(item) && typeof item[LATER_FIELD] === 'string') {
      heads.push({ ...item, [LATER_FIELD]: '' })
      later.push(item[LATER_FIELD] as string)
    } else {
      heads.push(item)
      later.push(null)
    }
  }
  return { heads, later }
}

/** Puts a piece's texts back into its items (`list` from `start`), in place. */
function joinPiece(list: unknown[], start: number, later: unknown): void {
  if (!Array.isArray(later)) return
  for (let i = 0; i < later.length; i++) {
    const item = list[start + i]
    if (typeof later[i] === 'string' && isRecord(item)) item[LATER_FIELD] = later[i]
  }
}
const piecesOf = (store: string, key: string) =>
  IDBKeyRange.bound(`${store}\u0001${key}\u0001`, `${store}\u0001${key}\u0001\uffff`)

export type EntryOp =
  | { store: EntryStoreName; key: string; value: unknown }
  | { store: EntryStoreName; key: string; remove: true }
  /** Moves a stored value to another key without reading it into the page. */
  | { store: EntryStoreName; key: string; from: string }

export interface IdbEntries {
  /** Every key and value of a store, in key order. */
  readAll(store: EntryStoreName): Promise<Map<string, unknown>>
  /**
   * As `readAll`, but the lists kept in pieces come with their items' texts
   * empty; `later` holds, per such list, the function that puts the texts
   * in (in place, a piece per task). Their reads are placed now, so no
   * later write comes before them.
   */
  readAllFirst(store: EntryStoreName): Promise<{ values: Map<string, unknown>; later: Map<string, () => Promise<void>> }>
  readKeys(store: EntryStoreName): Promise<string[]>
  /** The values of the given keys that exist. */
  readSome(store: EntryStoreName, keys: readonly string[]): Promise<Map<string, unknown>>
  /** Applies the batch in one transaction; `durable` asks the disk to be flushed before it resolves. */
  write(ops: readonly EntryOp[], durable?: boolean): Promise<void>
  close(): void
}

const DB_VERSION = 1

/**
 * The first reads of a start, asked for by the page's first script as soon
 * as the database was open (see earlyDatabase.js): the `entries` store's
 * keys and values, the `notes` store's keys, and the requests of the pieces
 * that the entries' marks name, by key.
 */
export interface EarlyReads {
  /** The connection they were made on: they serve only that one. */
  db: IDBDatabase
  keys: IDBValidKey[]
  values: unknown[]
  noteKeys: IDBValidKey[]
  pieces: Map<string, IDBRequest>
}

/**
 * Settles with the request's outcome. A request taken over may have had it
 * already: its result is then read in a task of its own, as it would have
 * been in its success event (WebKit copies a result into the page when it is
 * read, and the pieces of a long list read in one task made a long one).
 */
function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    const failed = () => reject(request.error ?? new Error('IndexedDB request failed'))
    if (request.readyState === 'done') {
      if (request.error) failed()
      else void nextTask().then(() => resolve(request.result))
      return
    }
    request.onsuccess = () => resolve(request.result)
    request.onerror = failed
  })
}

function finished(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve()
    tx.onerror = () => reject(tx.error ?? new Error('IndexedDB transaction failed'))
    tx.onabort = () => reject(tx.error ?? new DOMException('IndexedDB transaction aborted', 'AbortError'))
  })
}

/** A value IndexedDB cannot clone (a proxy, say) is stored as its JSON form. */
function put(store: IDBObjectStore, key: string, value: unknown): IDBRequest {
  try {
    return store.put(value, key)
  } catch (e) {
    if ((e as { name?: unknown } | null)?.name !== 'DataCloneError') throw e
    return store.put(JSON.parse(JSON.stringify(value)) as unknown, key)
  }
}

const usable = (db: IDBDatabase) => db.version === DB_VERSION && ALL_STORES.every((s) => db.objectStoreNames.contains(s))

function taken(db: IDBDatabase, early: EarlyReads | null = null): IdbEntries {
  // Another page upgrading the database: let it, rather than block it.
  db.onversionchange = () => db.close()
  return wrap(db, early?.db === db ? early : null)
}

/**
 * Opens (and on first use creates) the database; rejects when the engine
 * refuses it. `early`: a connection opened before this code ran (by the
 * page's first script), taken over when it is to this database as this
 * code knows it; opened here anew otherwise. `reads`: the first reads that
 * script asked for on that connection, used in place of the same reads.
 */
export async function openIdbEntries(
  factory: IDBFactory,
  name: string,
  early?: Promise<IDBDatabase | null> | null,
  reads?: Promise<EarlyReads | null> | null,
): Promise<IdbEntries> {
  const db = await early?.catch(() => null)
  if (db && db.name === name && usable(db)) return taken(db, (await reads?.catch(() => null)) ?? null)
  db?.close()
  return openNew(factory, name)
}

function openNew(factory: IDBFactory, name: string): Promise<IdbEntries> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest
    try {
      request = factory.open(name, DB_VERSION)
    } catch (e) {
      reject(e)
      return
    }
    request.onupgradeneeded = () => {
      const db = request.result
      for (const store of ALL_STORES) if (!db.objectStoreNames.contains(store)) db.createObjectStore(store)
    }
    request.onblocked = () => reject(new Error('IndexedDB open is blocked by another connection'))
    request.onerror = () => reject(request.error ?? new Error('IndexedDB open failed'))
    request.onsuccess = () => {
      const db = request.result
      if (!usable(db)) {
        db.close()
        reject(new Error('IndexedDB database lacks its stores'))
        return
      }
      resolve(taken(db))
    }
  })
}

/** Resolves with the request once it succeeded; its result is not read (WebKit copies it into the page when it is). */
function succeeded<T>(request: IDBRequest<T>): Promise<IDBRequest<T>> {
  return new Promise((resolve, reject) => {
    const failed = () => reject(request.error ?? new Error('IndexedDB request failed'))
    if (request.readyState === 'done') {
      if (request.error) failed()
      else resolve(request)
      return
    }
    request.onsuccess = () => resolve(request)
    request.onerror = failed
  })
}

/**
 * Reads the pieces of the lists marked in `found` and puts the lists in
 * their place, their items' texts still empty; gives, per list, the
 * function that puts the texts in, one piece per task.
 */
async function readPieces(
  db: IDBDatabase,
  store: EntryStoreName,
  found: Map<string, unknown>,
  asked: ReadonlyMap<string, IDBRequest> = new Map(),
): Promise<Map<string, () => Promise<void>>> {
  const later = new Map<string, () => Promise<void>>()
  const marked = [...found].filter(([, v]) => isPiecesMark(v)) as [string, PiecesMark][]
  if (marked.length === 0) return later
  let os: IDBObjectStore | null = null
  // A piece the page's first script asked for already is taken from there.
  const get = (key: string) => asked.get(key) ?? (os ??= db.transaction(PIECES_STORE, 'readonly').objectStore(PIECES_STORE)).get(key)
  await Promise.all(
    marked.map(async ([key, mark]) => {
      const count = mark[PIECES_MARK]
      const apart = mark[APART_MARK] === true
      const indexes = Array.from({ length: count }, (_, i) => i)
      const heads = indexes.map((i) => done(get((apart ? headKey : pieceKey)(store, key, i))))
      const texts = apart ? indexes.map((i) => succeeded(get(laterKey(store, key, i)))) : []
      // Failed text reads surface when the texts are put in, not as unhandled rejections now.
      for (const t of texts) t.catch(() => undefined)
      const list: unknown[] = []
      const starts: number[] = []
      for (const piece of await Promise.all(heads)) {
        starts.push(list.length)
        if (Array.isArray(piece)) for (const item of piece) list.push(item)
      }
      found.set(key, list)
      if (apart) {
        later.set(key, async () => {
          for (let i = 0; i < count; i++) {
            const request = await texts[i]
            if (i > 0) await nextTask()
            joinPiece(list, starts[i], request.result)
          }
        })
      }
    }),
  )
  return later
}

/**
 * Places the batch's requests: short values at once, each long list piece
 * by piece, every piece from the callback of the one before. Resolves when
 * the last request is placed.
 */
function placeOps(tx: IDBTransaction, ops: readonly EntryOp[]): Promise<void> {
  const pieces = tx.objectStore(PIECES_STORE)
  const chains: Promise<void>[] = []
  for (const op of ops) {
    const os = tx.objectStore(op.store)
    if (!('remove' in op) && !('from' in op) && isPiecedList(op.value)) {
      const list = op.value
      const ends = pieceEnds(list)
      pieces.delete(piecesOf(op.store, op.key))
      os.put({ [PIECES_MARK]: ends.length, [APART_MARK]: true }, op.key)
      chains.push(
        (async () => {
          for (let i = 0; i < ends.length; i++) {
            const { heads, later } = splitPiece(list.slice(i === 0 ? 0 : ends[i - 1], ends[i]))
            put(pieces, laterKey(op.store, op.key, i), later)
            await done(put(pieces, headKey(op.store, op.key, i), heads))
          }
        })(),
      )
      continue
    }
    // A value that replaces or leaves a list kept in pieces takes its pieces with it.
    pieces.delete(piecesOf(op.store, op.key))
    if ('remove' in op) os.delete(op.key)
    else if ('from' in op) {
      chains.push(
        done(os.get(op.from)).then((value) => {
          if (value !== undefined) put(os, op.key, value)
          os.delete(op.from)
        }),
      )
    } else put(os, op.key, op.value)
  }
  return Promise.all(chains).then(() => undefined)
}

function wrap(db: IDBDatabase, early: EarlyReads | null): IdbEntries {
  const reading = (store: EntryStoreName) => db.transaction(store, 'readonly').objectStore(store)
  // The first script's reads stand for the first read of each store, and
  // only until something is written: a later read must see what was.
  let earlyEntries = early
  let earlyNoteKeys = early?.noteKeys ?? null
  const readFirst = async (store: EntryStoreName) => {
    const first = store === 'entries' ? earlyEntries : null
    if (store === 'entries') earlyEntries = null
    let keys: IDBValidKey[]
    let found: unknown[]
    if (first) ({ keys, values: found } = first)
    else {
      const os = reading(store)
      ;[keys, found] = await Promise.all([done(os.getAllKeys()), done(os.getAll())])
    }
    const values = new Map<string, unknown>()
    keys.forEach((k, i) => values.set(String(k), found[i]))
    return { values, later: await readPieces(db, store, values, first?.pieces) }
  }
  const whole = async ({ values, later }: { values: Map<string, unknown>; later: Map<string, () => Promise<void>> }) => {
    for (const fill of later.values()) await fill()
    return values
  }
  return {
    readAllFirst: readFirst,
    readAll: async (store) => whole(await readFirst(store)),
    async readKeys(store) {
      const first = store === 'notes' ? earlyNoteKeys : null
      if (store === 'notes') earlyNoteKeys = null
      return (first ?? (await done(reading(store).getAllKeys()))).map(String)
    },
    async readSome(store, keys) {
      const out = new Map<string, unknown>()
      if (keys.length === 0) return out
      const os = reading(store)
      const values = await Promise.all(keys.map((k) => done(os.get(k))))
      keys.forEach((k, i) => {
        if (values[i] !== undefined) out.set(k, values[i])
      })
      return whole({ values: out, later: await readPieces(db, store, out) })
    },
    write(ops, durable = false) {
      // Reads made before this write no longer stand for the stores.
      earlyEntries = null
      earlyNoteKeys = null
      const tx = db.transaction(ALL_STORES, 'readwrite', { durability: durable ? 'strict' : 'default' })
      const settled = finished(tx)
      const abort = (e: unknown) => {
        try {
          tx.abort()
        } catch {
          // already finished
        }
        void settled.catch(() => undefined)
        return Promise.reject(e)
      }
      let placed: Promise<void>
      try {
        placed = placeOps(tx, ops)
      } catch (e) {
        return abort(e)
      }
      // Sent to the disk as soon as every request is placed, not when the
      // page's task ends.
      placed.then(
        () => {
          try {
            tx.commit?.()
          } catch {
            // finished already
          }
        },
        (e: unknown) => void abort(e).catch(() => undefined),
      )
      return settled
    },
    close: () => db.close(),
  }
}
