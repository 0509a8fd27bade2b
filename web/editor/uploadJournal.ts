// The image uploads not yet in their note, kept on disk with their bytes: a
// picture pasted before a crash, a reload or while the server was away is
// uploaded and put into its note by the next run. A database of its own,
// apart from the account caches: the entries hold files (Blobs), which only
// IndexedDB keeps, and they are few and short-lived.
import type { JournaledUpload, UploadJournal } from './extensions/imageUploadJournal'

export type { JournaledUpload, UploadJournal }

const STORE = 'uploads'

function done(request: IDBRequest | IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    if ('oncomplete' in request) {
      request.oncomplete = () => resolve()
      request.onerror = () => reject(request.error)
      request.onabort = () => reject(request.error)
    } else {
      request.onsuccess = () => resolve()
      request.onerror = () => reject(request.error)
    }
  })
}

/** The journal in IndexedDB; every call fails quietly to nothing where the database cannot be opened. */
export function idbUploadJournal(factory: IDBFactory | undefined = globalThis.indexedDB, name = 'quorin_image_uploads'): UploadJournal {
  let opened: Promise<IDBDatabase | null> | null = null
  const db = () =>
    (opened ??= new Promise<IDBDatabase | null>((resolve) => {
      if (!factory) return resolve(null)
      try {
        const request = factory.open(name, 1)
        request.onupgradeneeded = () => request.result.createObjectStore(STORE, { keyPath: 'id' })
        request.onsuccess = () => resolve(request.result)
        request.onerror = () => resolve(null)
        request.onblocked = () => resolve(null)
      } catch {
        resolve(null)
      }
    }))

  async function write(change: (store: IDBObjectStore) => void): Promise<void> {
    const d = await db()
    if (!d) return
    try {
      const tx = d.transaction(STORE, 'readwrite')
      change(tx.objectStore(STORE))
      await done(tx)
    } catch (e) {
      console.warn('The image upload journal could not be written:', e)
    }
  }

  return {
    put: (entry) => write((store) => store.put(entry)),
    async setAnchor(id, anchor) {
      const d = await db()
      if (!d) return
      try {
        const tx = d.transaction(STORE, 'readwrite')
        const store = tx.objectStore(STORE)
        const read = store.get(id)
        read.onsuccess = () => {
          const entry = read.result as JournaledUpload | undefined
          if (entry) store.put({ ...entry, anchor: anchor === null ? null : [...anchor] })
        }
        await done(tx)
      } catch (e) {
        console.warn('The image upload journal could not be written:', e)
      }
    },
    remove: (id) => write((store) => store.delete(id)),
    async all() {
      const d = await db()
      if (!d) return []
      try {
        const request = d.transaction(STORE, 'readonly').objectStore(STORE).getAll()
        await done(request)
        return (request.result as JournaledUpload[]).filter((e) => typeof e?.id === 'string' && e.file instanceof Blob)
      } catch {
        return []
      }
    },
  }
}
