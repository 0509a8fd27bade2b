// Opens the data layer's database while the interface's code is still
// loading: the opening takes a while, and the workspace waits for it.
// The code takes the connection over (web/data/storageStart.ts). A new
// database is left for the code to make: it knows the stores.
// A file of its own, loaded by the page before its module: the pages run no
// inline script.
;(() => {
  try {
    if (location.pathname.startsWith('/public/') || !window.indexedDB) return
    const request = indexedDB.open('quorin-data')
    window.quorinEarlyDatabase = new Promise((resolve) => {
      request.onupgradeneeded = () => request.transaction.abort()
      request.onsuccess = () => resolve(request.result)
      request.onerror = (e) => {
        e.preventDefault()
        resolve(null)
      }
      request.onblocked = () => resolve(null)
    })
  } catch {
    // no database here: the code finds none waiting and opens its own
  }
})()
