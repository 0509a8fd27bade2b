// Reads what the data layer keeps for the page (its IndexedDB database),
// from inside the page.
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
    ([k, onlyLength]) =>
      new Promise<T | null>((resolve, reject) => {
        const open = indexedDB.open('quorin-data')
        open.onerror = () => reject(open.error)
        open.onsuccess = () => {
          const db = open.result
          const store = k.includes('quorin_cached_note_') ? 'notes' : 'entries'
          if (!db.objectStoreNames.contains(store)) {
            db.close()
            resolve(null)
            return
          }
          const read = db.transaction(store).objectStore(store).get(k)
          read.onsuccess = () => {
            db.close()
            const value = read.result as unknown
            if (value === undefined) resolve(null)
            else resolve((onlyLength ? (Array.isArray(value) ? value.length : null) : value) as T)
          }
          read.onerror = () => reject(read.error)
        }
      }),
    [key, lengthOnly] as const,
  )
}
