// Reads what the data layer keeps for the page (its IndexedDB database),
// from inside the page. A long list is kept in pieces (its items' texts in
// pieces of their own): it is put together again here.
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
        const mark = (value as { __quorinPieces?: unknown; apart?: unknown } | undefined)?.__quorinPieces
        if (typeof mark === 'number') {
          // Either whole pieces, or the items without their texts and the texts apart.
          const apart = (value as { apart?: unknown }).apart === true
          const pieces = db.transaction('pieces').objectStore('pieces')
          const piece = (kind: string, i: number) => request(pieces.get(`${store}\u0001${k}\u0001${kind}${i}`)) as Promise<unknown[]>
          const indexes = Array.from({ length: mark }, (_, i) => i)
          const heads = await Promise.all(indexes.map((i) => piece(apart ? 'h' : '', i)))
          if (apart && !onlyLength) {
            const texts = await Promise.all(indexes.map((i) => piece('l', i)))
            heads.forEach((items, i) =>
              items.forEach((item, j) => {
                if (typeof texts[i][j] === 'string') (item as Record<string, unknown>).content = texts[i][j]
              }),
            )
          }
          value = heads.flat()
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
