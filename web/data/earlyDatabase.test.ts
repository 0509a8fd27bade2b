// The main page's first script opens the database while the code loads;
// the storage takes that connection over, or opens its own.
import 'fake-indexeddb/auto'
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { IDBFactory } from 'fake-indexeddb'
import { describe, expect, it, vi } from 'vitest'
import { accountData } from './accountData'
import { activeStorage, claimAccount } from './accountStorage'
import type { MirroredData } from './dataStorage'
import { openIdbEntries, PIECE_LENGTH, type EarlyReads } from './idbEntries'
import type { Note } from './noteRecords'
import { openDataStorage } from './storageStart'
import { serverNote } from './testing/fakeNotesApi'
import { storageEachTest } from './testing/storeSetup'

const web = join(dirname(fileURLToPath(import.meta.url)), '..')
const pageHtml = readFileSync(join(web, 'index.html'), 'utf8')
const firstScript = readFileSync(join(web, 'public/earlyDatabase.js'), 'utf8')

interface FirstScriptLeft {
  quorinEarlyDatabase?: Promise<IDBDatabase | null>
  quorinEarlyReads?: Promise<EarlyReads | null>
}

/** Runs the page's first script as the page would, at `path`; gives what it left for the code. */
function runPage(factory: IDBFactory, path = '/'): FirstScriptLeft {
  const page: FirstScriptLeft & { indexedDB: IDBFactory } = { indexedDB: factory }
  new Function('window', 'indexedDB', 'location', firstScript)(page, factory, { pathname: path })
  return page
}

const runFirstScript = (factory: IDBFactory, path = '/') => runPage(factory, path).quorinEarlyDatabase

async function startPage(factory: IDBFactory): Promise<MirroredData> {
  const page = runPage(factory)
  return (await openDataStorage({ indexedDB: factory, localStorage, early: page.quorinEarlyDatabase, earlyReads: page.quorinEarlyReads })) as MirroredData
}

const note = serverNote({ id: 'n1', title: 'Kept', user_id: 'ann' })

storageEachTest()

describe('the database opened by the page before its code', () => {
  it('is a classic script file of the page, run before its module, as the page runs no inline script', () => {
    const scripts = [...pageHtml.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)].map((m) => ({ attrs: m[1], body: m[2].trim() }))
    expect(scripts.map((s) => s.body)).toEqual(['', ''])
    expect(scripts[0].attrs.trim()).toBe('src="/earlyDatabase.js"')
    expect(scripts[1].attrs).toContain('type="module"')
  })

  it('leaves a new database to the code, which makes it; later pages take the early connection over', async () => {
    expect(firstScript).toContain('quorinEarlyDatabase')
    const factory = new IDBFactory()
    const first = await startPage(factory)
    claimAccount('ann')
    accountData('ann').saveList([note])
    await first.flushed()
    expect(console.warn).not.toHaveBeenCalled()

    const open = vi.spyOn(factory, 'open')
    const second = await startPage(factory)
    expect(open).toHaveBeenCalledTimes(1) // the first script's, none of the code's own
    expect(activeStorage()).toBe(second)
    expect(accountData('ann').loadList()).toEqual([note])
  })

  it('closes an early connection it cannot use and falls back as when its own opening fails', async () => {
    const factory = new IDBFactory()
    // A database of that name from something else: another version, none of the stores.
    await new Promise<void>((resolve) => {
      const r = factory.open('quorin-data', 7)
      r.onsuccess = () => {
        r.result.close()
        resolve()
      }
    })
    const early = runFirstScript(factory)
    const connection = await early
    const close = vi.spyOn(connection!, 'close')
    const storage = await openDataStorage({ indexedDB: factory, localStorage, early })
    expect(close).toHaveBeenCalled()
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining('cannot be used'), expect.anything())
    claimAccount('ann')
    accountData('ann').saveList([note])
    expect(storage.get('quorin_cached_notes')).toEqual([note])
  })

  it('asks for the first reads itself: the code reads no piece of a long list again', async () => {
    const factory = new IDBFactory()
    const list: Note[] = Array.from({ length: PIECE_LENGTH * 2 + 3 }, (_, i) =>
      serverNote({ id: `n${i}`, title: `Note ${i}`, content: `<p>text ${i}</p>`, user_id: 'ann' }),
    )
    const idb = await openIdbEntries(factory, 'quorin-data')
    await idb.write([
      { store: 'entries', key: 'quorin_cache_owner', value: 'ann' },
      { store: 'entries', key: 'quorin_cached_notes', value: list },
      { store: 'notes', key: 'quorin_cached_note_n1', value: list[1] },
    ])
    idb.close()

    const gets = vi.spyOn(IDBObjectStore.prototype, 'get')
    const storage = await startPage(factory)
    claimAccount('ann')
    const ann = accountData('ann')
    expect(ann.loadList().map((n) => n.id)).toEqual(list.map((n) => n.id))
    await ann.listWhole()
    expect(ann.loadList()).toEqual(list)
    await storage.readRest()
    expect(ann.loadNote('n1')).toEqual(list[1])
    // Three pieces, their items and their texts: each asked for once, by the first script.
    const pieces = gets.mock.calls.map(([key]) => String(key)).filter((key) => key.startsWith('entries\u0001'))
    expect(pieces).toHaveLength(6)
    expect(new Set(pieces).size).toBe(6)
    await storage.flushed()
  })

  it('has its reads stand for the first read of each store only, and for none once the code has written', async () => {
    const factory = new IDBFactory()
    const made = await openIdbEntries(factory, 'quorin-data')
    await made.write([{ store: 'notes', key: 'a', value: 1 }])
    made.close()
    const page = runPage(factory)
    const idb = await openIdbEntries(factory, 'quorin-data', page.quorinEarlyDatabase, page.quorinEarlyReads)
    expect(await idb.readKeys('notes')).toEqual(['a'])
    await idb.write([{ store: 'notes', key: 'b', value: 2 }, { store: 'entries', key: 'c', value: 3 }])
    expect(await idb.readKeys('notes')).toEqual(['a', 'b'])
    expect([...(await idb.readAll('entries')).keys()]).toEqual(['c'])
    expect([...(await idb.readAll('entries')).keys()]).toEqual(['c'])
    idb.close()
  })

  it('opens nothing for a public note page', () => {
    const factory = new IDBFactory()
    const open = vi.spyOn(factory, 'open')
    expect(runFirstScript(factory, '/public/abc')).toBeUndefined()
    expect(open).not.toHaveBeenCalled()
  })
})
