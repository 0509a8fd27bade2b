// Reads what the data layer keeps for the page (its IndexedDB database),
// from inside the page. A long list is kept in pieces: it is put together
// again here.
import type { Page } from 'playwright-core'

/** The value stored under `key` in the data layer's database, or null. */
export function storedEntry<T = unknown>(page: Page, key: string): Promise<T | null> {
  return readStored<T>(page, key, false)
}

/** The length of the list stored under `key`, or null; the list itself stays in the page. */
export function storedLength(page: Page, key: string): Promise<number | null> {
  return readStored<number>(page, key, true)
}

function readStored<T>(page: Page, key: string, lengthOnly: boolean): Promise<T | null> {
  return page.evaluate(
    async ([k, onlyLength]) => {
      const request = <R>(r: IDBRequest<R>) =>
        new Promise<R>((resolve, reject) => {
          r.onsuccess = () => resolve(r.result)
          r.onerror = () => reject(r.error)
        })
      const db = await request(indexedDB.open('quorin-data'))
      try {
        const store = k.includes('quorin_cached_note_') ? 'notes' : 'entries'
        if (!db.objectStoreNames.contains(store)) return null
        let value = (await request(db.transaction(store).objectStore(store).get(k))) as unknown
        const mark = (value as { __quorinPieces?: unknown } | undefined)?.__quorinPieces
        if (typeof mark === 'number') {
          const pieces = db.transaction('pieces').objectStore('pieces')
          const parts = await Promise.all(
            Array.from({ length: mark }, (_, i) => request(pieces.get(`${store}\u0001${k}\u0001${i}`)) as Promise<unknown[]>),
          )
          value = parts.flat()
        }
        if (value === undefined) return null
        return (onlyLength ? (Array.isArray(value) ? value.length : null) : value) as T
      } finally {
        db.close()
      }
    },
    [key, lengthOnly] as const,
  )
}
