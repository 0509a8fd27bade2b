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
import { openDataStorage } from './storageStart'
import { serverNote } from './testing/fakeNotesApi'
import { storageEachTest } from './testing/storeSetup'

const web = join(dirname(fileURLToPath(import.meta.url)), '..')
const pageHtml = readFileSync(join(web, 'index.html'), 'utf8')
const firstScript = readFileSync(join(web, 'public/earlyDatabase.js'), 'utf8')

/** Runs the page's first script as the page would, at `path`; gives what it left for the code. */
function runFirstScript(factory: IDBFactory, path = '/'): Promise<IDBDatabase | null> | undefined {
  const page: { indexedDB: IDBFactory; quorinEarlyDatabase?: Promise<IDBDatabase | null> } = { indexedDB: factory }
  new Function('window', 'indexedDB', 'location', firstScript)(page, factory, { pathname: path })
  return page.quorinEarlyDatabase
}

async function startPage(factory: IDBFactory): Promise<MirroredData> {
  const early = runFirstScript(factory)
  return (await openDataStorage({ indexedDB: factory, localStorage, early })) as MirroredData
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

  it('opens nothing for a public note page', () => {
    const factory = new IDBFactory()
    const open = vi.spyOn(factory, 'open')
    expect(runFirstScript(factory, '/public/abc')).toBeUndefined()
    expect(open).not.toHaveBeenCalled()
  })
})
