// Opens the data layer's database while the interface's code is still
// loading: the opening takes a while, and the workspace waits for it.
// The code takes the connection over (web/data/storageStart.ts). A new
// database is left for the code to make: it knows the stores.
//
// As soon as it is open, the reads a start begins with are asked for too,
// so the database works on them while the code is parsed and run, instead
// of after: the small entries, the keys of the per-note copies, and then
// the pieces of the long lists those entries mark, each list's items before
// its texts (web/data/idbEntries.ts keeps them so and takes the requests
// over; what is not asked for here, it asks for itself).
// A file of its own, loaded by the page before its module: the pages run no
// inline script.
;(() => {
  try {
    if (location.pathname.startsWith('/public/') || !window.indexedDB) return
    const request = indexedDB.open('quorin-data')
    let readsMade = () => undefined
    window.quorinEarlyReads = new Promise((resolve) => (readsMade = resolve))
    window.quorinEarlyDatabase = new Promise((resolve) => {
      request.onupgradeneeded = () => request.transaction.abort()
      request.onsuccess = () => {
        resolve(request.result)
        readFirst(request.result, readsMade)
      }
      request.onerror = (e) => {
        e.preventDefault()
        resolve(null)
        readsMade(null)
      }
      request.onblocked = () => {
        resolve(null)
        readsMade(null)
      }
    })
  } catch {
    // no database here: the code finds none waiting and opens its own
  }

  function readFirst(db, made) {
    try {
      const tx = db.transaction(['entries', 'notes', 'pieces'], 'readonly')
      const entries = tx.objectStore('entries')
      const keys = entries.getAllKeys()
      const values = entries.getAll()
      const noteKeys = tx.objectStore('notes').getAllKeys()
      const pieces = new Map()
      let read = null
      values.onsuccess = () => {
        read = { keys: keys.result, values: values.result }
        const store = tx.objectStore('pieces')
        const ask = (key) => pieces.set(key, store.get(key))
        read.values.forEach((value, i) => {
          const count = value && typeof value === 'object' ? value.__quorinPieces : undefined
          if (typeof count !== 'number') return
          const prefix = 'entries\u0001' + String(read.keys[i]) + '\u0001'
          if (value.apart !== true) {
            for (let p = 0; p < count; p++) ask(prefix + p)
            return
          }
          for (let p = 0; p < count; p++) ask(prefix + 'h' + p)
          for (let p = 0; p < count; p++) ask(prefix + 'l' + p)
        })
      }
      // The requests of one transaction answer in order: the entries are in by now.
      noteKeys.onsuccess = () => made(read && { db, keys: read.keys, values: read.values, noteKeys: noteKeys.result, pieces })
      tx.onerror = () => made(null)
      tx.onabort = () => made(null)
    } catch {
      // A database without these stores: the code finds out and deals with it.
      made(null)
    }
  }
})()
