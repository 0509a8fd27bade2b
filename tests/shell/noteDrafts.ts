// What the page has put on disk of a note's unsent text: the shell tests
// kill the program or its page once it is there, and expect it back.

/**
 * An asynchronous WebDriver script answering the note's draft content (its
 * database, or local storage without one); its argument is the note's id.
 */
export const DRAFT_ON_DISK = `
  const key = 'quorin_note_draft_' + arguments[0]
  const done = arguments[arguments.length - 1]
  const fallback = () => {
    try { done(JSON.parse(localStorage.getItem(key) || 'null')?.content ?? null) } catch { done(null) }
  }
  const open = indexedDB.open('quorin-data')
  open.onerror = fallback
  open.onsuccess = () => {
    const db = open.result
    if (!db.objectStoreNames.contains('entries')) { db.close(); return fallback() }
    const get = db.transaction('entries').objectStore('entries').get(key)
    get.onsuccess = () => { db.close(); get.result ? done(get.result.content) : fallback() }
    get.onerror = () => { db.close(); fallback() }
  }
`
