// A small promise wrapper over one IndexedDB database of key-value entries,
// in two object stores: `entries` for the small records read at start-up,
// `notes` for the bulky per-note copies that may be read later. Values are
// kept as structured data, so nothing is parsed again on reading.
//
// Writes are ordered: every batch is one read-write transaction, created at
// the moment of the call, and IndexedDB runs transactions over the same
// stores in the order they were created. A batch is committed at once, so a
// page that ends right after a change still leaves it on disk.

export const ENTRY_STORES = ['entries', 'notes'] as const
export type EntryStoreName = (typeof ENTRY_STORES)[number]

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
function put(store: IDBObjectStore, key: string, value: unknown): void {
  try {
    store.put(value, key)
  } catch (e) {
    if ((e as { name?: unknown } | null)?.name !== 'DataCloneError') throw e
    store.put(JSON.parse(JSON.stringify(value)) as unknown, key)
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
      for (const store of ENTRY_STORES) if (!db.objectStoreNames.contains(store)) db.createObjectStore(store)
    }
    request.onblocked = () => reject(new Error('IndexedDB open is blocked by another connection'))
    request.onerror = () => reject(request.error ?? new Error('IndexedDB open failed'))
    request.onsuccess = () => {
      const db = request.result
      if (ENTRY_STORES.some((s) => !db.objectStoreNames.contains(s))) {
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

function wrap(db: IDBDatabase): IdbEntries {
  const reading = (store: EntryStoreName) => db.transaction(store, 'readonly').objectStore(store)
  return {
    async readAll(store) {
      const os = reading(store)
      const [keys, values] = await Promise.all([done(os.getAllKeys()), done(os.getAll())])
      const out = new Map<string, unknown>()
      keys.forEach((k, i) => out.set(String(k), values[i]))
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
      return out
    },
    write(ops, durable = false) {
      const tx = db.transaction(ENTRY_STORES, 'readwrite', { durability: durable ? 'strict' : 'default' })
      const settled = finished(tx)
      try {
        for (const op of ops) {
          const os = tx.objectStore(op.store)
          if ('remove' in op) os.delete(op.key)
          else if ('from' in op) {
            const read = os.get(op.from)
            read.onsuccess = () => {
              if (read.result !== undefined) os.put(read.result, op.key)
              os.delete(op.from)
            }
          } else put(os, op.key, op.value)
        }
        // Sent to the disk now, not when this task ends; a move still has to
        // place its write once its read answers.
        if (!ops.some((op) => 'from' in op)) tx.commit?.()
      } catch (e) {
        try {
          tx.abort()
        } catch {
          // already finished
        }
        void settled.catch(() => undefined)
        return Promise.reject(e)
      }
      return settled
    },
    close: () => db.close(),
  }
}
