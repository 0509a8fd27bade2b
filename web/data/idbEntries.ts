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
// task of its own, within the one transaction.

export const ENTRY_STORES = ['entries', 'notes'] as const
export type EntryStoreName = (typeof ENTRY_STORES)[number]
const PIECES_STORE = 'pieces'
const ALL_STORES = [...ENTRY_STORES, PIECES_STORE]
/** Items per piece of a long list. */
export const PIECE_LENGTH = 250
/** Stands in the entry of a list kept in pieces. */
const PIECES_MARK = '__quorinPieces'

type PiecesMark = { [PIECES_MARK]: number }
const isPiecesMark = (v: unknown): v is PiecesMark =>
  typeof v === 'object' && v !== null && typeof (v as Record<string, unknown>)[PIECES_MARK] === 'number'
const pieceKey = (store: string, key: string, i: number) => `${store}\u0001${key}\u0001${i}`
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
  readKeys(store: EntryStoreName): Promise<string[]>
  /** The values of the given keys that exist. */
  readSome(store: EntryStoreName, keys: readonly string[]): Promise<Map<string, unknown>>
  /** Applies the batch in one transaction; `durable` asks the disk to be flushed before it resolves. */
  write(ops: readonly EntryOp[], durable?: boolean): Promise<void>
  close(): void
}

const DB_VERSION = 1

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'))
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

/** Opens (and on first use creates) the database; rejects when the engine refuses it. */
export function openIdbEntries(factory: IDBFactory, name: string): Promise<IdbEntries> {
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
      if (ALL_STORES.some((s) => !db.objectStoreNames.contains(s))) {
        db.close()
        reject(new Error('IndexedDB database lacks its stores'))
        return
      }
      // Another page upgrading the database: let it, rather than block it.
      db.onversionchange = () => db.close()
      resolve(wrap(db))
    }
  })
}

/** Reads the pieces of the lists marked in `found` and puts the lists in their place; one task per piece. */
async function joinPieces(db: IDBDatabase, store: EntryStoreName, found: Map<string, unknown>): Promise<void> {
  const marked = [...found].filter(([, v]) => isPiecesMark(v)) as [string, PiecesMark][]
  if (marked.length === 0) return
  const os = db.transaction(PIECES_STORE, 'readonly').objectStore(PIECES_STORE)
  await Promise.all(
    marked.map(async ([key, mark]) => {
      const list: unknown[] = []
      const pieces = await Promise.all(Array.from({ length: mark[PIECES_MARK] }, (_, i) => done(os.get(pieceKey(store, key, i)))))
      for (const piece of pieces) if (Array.isArray(piece)) for (const item of piece) list.push(item)
      found.set(key, list)
    }),
  )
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
    if (!('remove' in op) && !('from' in op) && Array.isArray(op.value) && op.value.length > PIECE_LENGTH) {
      const list = op.value as unknown[]
      const count = Math.ceil(list.length / PIECE_LENGTH)
      pieces.delete(piecesOf(op.store, op.key))
      os.put({ [PIECES_MARK]: count }, op.key)
      chains.push(
        (async () => {
          for (let i = 0; i < count; i++) {
            await done(put(pieces, pieceKey(op.store, op.key, i), list.slice(i * PIECE_LENGTH, (i + 1) * PIECE_LENGTH)))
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

function wrap(db: IDBDatabase): IdbEntries {
  const reading = (store: EntryStoreName) => db.transaction(store, 'readonly').objectStore(store)
  return {
    async readAll(store) {
      const os = reading(store)
      const [keys, values] = await Promise.all([done(os.getAllKeys()), done(os.getAll())])
      const out = new Map<string, unknown>()
      keys.forEach((k, i) => out.set(String(k), values[i]))
      await joinPieces(db, store, out)
      return out
    },
    async readKeys(store) {
      return (await done(reading(store).getAllKeys())).map(String)
    },
    async readSome(store, keys) {
      const out = new Map<string, unknown>()
      if (keys.length === 0) return out
      const os = reading(store)
      const values = await Promise.all(keys.map((k) => done(os.get(k))))
      keys.forEach((k, i) => {
        if (values[i] !== undefined) out.set(k, values[i])
      })
      await joinPieces(db, store, out)
      return out
    },
    write(ops, durable = false) {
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
