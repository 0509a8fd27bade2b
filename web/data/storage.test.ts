// The storage under the caches and the queue: the database across restarts,
// the one-time move from local storage, a full disk and a database that
// cannot be opened.
import 'fake-indexeddb/auto'
import { IDBFactory } from 'fake-indexeddb'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { accountData } from './accountData'
import { activeStorage, claimAccount } from './accountStorage'
import { mirroredData, useDataStorage, type MirroredData } from './dataStorage'
import { ENTRY_STORES, openIdbEntries, PIECE_LENGTH, type EntryOp, type EntryStoreName, type IdbEntries } from './idbEntries'
import { MOVE_TOKEN_KEY, MOVED_MARKER_KEY, openDataStorage } from './storageStart'
import { serverNote } from './testing/fakeNotesApi'

const annNote = serverNote({ id: 'a1', title: "Ann's note", user_id: 'ann' })
const local = (id: string, title = 'Unsent') => ({ ...annNote, id, title, user_id: null })

let warn: ReturnType<typeof vi.spyOn>
beforeEach(() => {
  localStorage.clear()
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  useDataStorage(null)
  vi.restoreAllMocks()
})

/** One page's start over the same database and local storage. */
async function restart(db: IDBFactory, ls: Storage = localStorage): Promise<MirroredData> {
  const storage = (await openDataStorage({ indexedDB: db, localStorage: ls })) as MirroredData
  await storage.readRest()
  return storage
}

describe('the database', () => {
  it('gives a restarted page what the last one wrote, the copies read after the rest', async () => {
    const db = new IDBFactory()
    await restart(db)
    claimAccount('ann')
    const ann = accountData('ann')
    ann.saveList([annNote])
    ann.saveNote(annNote)
    ann.saveNote(local('temp_1'), true)
    ann.queue({ action: 'create', noteId: 'temp_1' })
    ann.setServerId('temp_0', 'srv-0')
    await (activeStorage() as MirroredData).flushed()

    const storage = (await openDataStorage({ indexedDB: db, localStorage })) as MirroredData
    // The copy an unsent change needs is there at once; the others follow.
    expect(accountData('ann').loadNote('temp_1')).toEqual(local('temp_1'))
    expect(accountData('ann').loadQueue()).toEqual([{ action: 'create', noteId: 'temp_1' }])
    await storage.readRest()
    expect(accountData('ann').loadNote('a1')).toEqual(annNote)
    expect(accountData('ann').loadList()).toEqual([annNote])
    expect(accountData('ann').serverIdOf('temp_0')).toBe('srv-0')
  })

  it('keeps copies not yet read with their account when another signs in', async () => {
    const db = new IDBFactory()
    await restart(db)
    claimAccount('ann')
    accountData('ann').saveNote(annNote)
    await (activeStorage() as MirroredData).flushed()

    const storage = (await openDataStorage({ indexedDB: db, localStorage })) as MirroredData
    claimAccount('bob') // before the copy was read: it moves aside unread
    expect(accountData('bob').loadNote('a1')).toBeNull()
    await storage.flushed()
    await storage.readRest()
    claimAccount('ann')
    expect(accountData('ann').loadNote('a1')).toEqual(annNote)
    await storage.flushed()
    await restart(db)
    expect(accountData('ann').loadNote('a1')).toEqual(annNote)
    expect(accountData('bob').loadNote('a1')).toBeNull()
  })
})

describe('the move from local storage', () => {
  const seedLocal = () => {
    localStorage.setItem('quorin_cache_owner', 'ann')
    localStorage.setItem('quorin_cached_notes', JSON.stringify([annNote]))
    localStorage.setItem('quorin_cached_note_temp_1', JSON.stringify(local('temp_1')))
    localStorage.setItem('quorin_offline_mutations', JSON.stringify([{ action: 'create', noteId: 'temp_1' }]))
    localStorage.setItem('quorin_server_id_temp_0', 'srv-0')
    localStorage.setItem('quorin_account:bob:quorin_offline_mutations', JSON.stringify([{ action: 'update', noteId: 'b1' }]))
    localStorage.setItem('quorin_account:bob:quorin_cached_note_b1', JSON.stringify(local('b1', "Bob's")))
    localStorage.setItem('server_url', 'http://127.0.0.1:1')
  }
  const expectMoved = () => {
    claimAccount('ann')
    const ann = accountData('ann')
    expect(ann.loadList()).toEqual([annNote])
    expect(ann.loadQueue()).toEqual([{ action: 'create', noteId: 'temp_1' }])
    expect(ann.loadNote('temp_1')).toEqual(local('temp_1'))
    expect(ann.serverIdOf('temp_0')).toBe('srv-0')
    claimAccount('bob')
    expect(accountData('bob').loadQueue()).toEqual([{ action: 'update', noteId: 'b1' }])
    expect(accountData('bob').loadNote('b1')).toEqual(local('b1', "Bob's"))
  }

  it("takes every account's keys and the owner, then clears them from local storage", async () => {
    seedLocal()
    await restart(new IDBFactory())
    expect(Object.keys(localStorage)).toEqual(['server_url'])
    expectMoved()
  })

  it('neither loses nor repeats anything when interrupted before local storage was cleared', async () => {
    const db = new IDBFactory()
    seedLocal()
    const snapshot = { ...localStorage }
    await restart(db)
    claimAccount('ann')
    accountData('ann').addRefused({ noteId: 'x', action: 'update', note: null, reason: 'r', status: 404 } as never)
    accountData('ann').queue({ action: 'update', noteId: 'a1' })
    await (activeStorage() as MirroredData).flushed()
    // The page ended after the database committed, before local storage was cleared.
    for (const [k, v] of Object.entries(snapshot)) localStorage.setItem(k, v)
    localStorage.setItem(MOVE_TOKEN_KEY, (activeStorage().get(MOVED_MARKER_KEY) as string) ?? '')

    await restart(db)
    expect(Object.keys(localStorage)).toEqual(['server_url'])
    claimAccount('ann')
    expect(accountData('ann').loadQueue()).toEqual([
      { action: 'create', noteId: 'temp_1' },
      { action: 'update', noteId: 'a1' },
    ])
    expect(accountData('ann').loadRefused()).toHaveLength(1)
  })

  it('joins what a page wrote to local storage while the database was closed to it', async () => {
    const db = new IDBFactory()
    await restart(db)
    claimAccount('ann')
    accountData('ann').saveNote(local('temp_1'), true)
    accountData('ann').queue({ action: 'create', noteId: 'temp_1' })
    await (activeStorage() as MirroredData).flushed()

    await openDataStorage({ indexedDB: null, localStorage })
    claimAccount('ann')
    accountData('ann').saveNote(local('temp_2', 'Later'), true)
    accountData('ann').queue({ action: 'create', noteId: 'temp_2' })

    await restart(db)
    claimAccount('ann')
    expect(accountData('ann').loadQueue().map((e) => e.noteId)).toEqual(['temp_1', 'temp_2'])
    expect(accountData('ann').loadNote('temp_2')).toEqual(local('temp_2', 'Later'))
    expect(Object.keys(localStorage)).toEqual([])
  })
})

describe('a database that cannot be used', () => {
  const refusing = (how: 'throws' | 'errors') =>
    ({
      open() {
        if (how === 'throws') throw new DOMException('denied', 'SecurityError')
        const request = { error: new DOMException('corrupt', 'UnknownError') } as unknown as IDBOpenDBRequest
        queueMicrotask(() => request.onerror?.(new Event('error')))
        return request
      },
    }) as unknown as IDBFactory

  it.each([
    ['missing', null],
    ['refusing to open (private mode)', refusing('throws')],
    ['failing to open (a corrupt database)', refusing('errors')],
  ])('%s: local storage serves, its unsent changes included, and the console says so once', async (_, db) => {
    localStorage.setItem('quorin_cache_owner', 'ann')
    localStorage.setItem('quorin_cached_note_temp_1', JSON.stringify(local('temp_1')))
    localStorage.setItem('quorin_offline_mutations', JSON.stringify([{ action: 'create', noteId: 'temp_1' }]))
    await openDataStorage({ indexedDB: db, localStorage })
    claimAccount('ann')
    const ann = accountData('ann')
    expect(ann.loadQueue()).toEqual([{ action: 'create', noteId: 'temp_1' }])
    ann.saveNote(local('temp_2'), true)
    ann.queue({ action: 'create', noteId: 'temp_2' })
    expect(JSON.parse(localStorage.getItem('quorin_offline_mutations')!)).toHaveLength(2)
    expect(warn).toHaveBeenCalledTimes(1)
    expect(String(warn.mock.calls[0][0])).toContain('local storage')
  })
})

/** A database that holds at most `limit` characters of JSON, and refuses a batch beyond it as a full disk does. */
function smallDisk(limit: number): IdbEntries & { data: Map<string, unknown> } {
  const data = new Map<string, unknown>()
  const size = (m: Map<string, unknown>) => [...m].reduce((n, [k, v]) => n + k.length + JSON.stringify(v).length, 0)
  return {
    data,
    readAll: async () => new Map(),
    readAllFirst: async () => ({ values: new Map(), later: new Map() }),
    readKeys: async () => [],
    readSome: async () => new Map(),
    async write(ops: readonly EntryOp[]) {
      const next = new Map(data)
      for (const op of ops) {
        if ('remove' in op) next.delete(op.key)
        else if ('value' in op) next.set(op.key, op.value)
      }
      if (size(next) > limit) throw new DOMException('full', 'QuotaExceededError')
      data.clear()
      for (const [k, v] of next) data.set(k, v)
    },
    close: () => undefined,
  }
}

describe('a full disk', () => {
  it('gives up copies with nothing pending, then the list, and never an unsent change', async () => {
    const disk = smallDisk(3000)
    const { expendableKeys, isNoteCopyKey } = await import('./accountStorage')
    const storeOf = (key: string): EntryStoreName => (isNoteCopyKey(key) ? ENTRY_STORES[1] : ENTRY_STORES[0])
    const storage = mirroredData(disk, new Map(), [], { storeOf, expendable: expendableKeys })
    useDataStorage(storage)
    claimAccount('ann')
    const ann = accountData('ann')
    ann.saveList(Array.from({ length: 3 }, (_, i) => ({ ...annNote, id: `n${i}`, content: 'x'.repeat(300) })))
    for (let i = 0; i < 3; i++) ann.saveNote({ ...annNote, id: `n${i}`, content: 'y'.repeat(300) })
    await storage.flushed()

    const pending = local('temp_1', 'z'.repeat(1200))
    ann.saveNote(pending, true)
    ann.queue({ action: 'create', noteId: 'temp_1' })
    await storage.flushed()

    expect(disk.data.get('quorin_offline_mutations')).toEqual([{ action: 'create', noteId: 'temp_1' }])
    expect(disk.data.get('quorin_cached_note_temp_1')).toEqual(pending)
    expect([...disk.data.keys()].filter((k) => k.startsWith('quorin_cached_note_n'))).toEqual([])
    expect(disk.data.has('quorin_cached_notes')).toBe(false)
    expect(ann.loadNote('temp_1')).toEqual(pending)
  })
})

describe('the order of writes', () => {
  it('sends an unsent change at once, apart from a long list written in the same task', async () => {
    const disk = smallDisk(Infinity)
    const batches: EntryOp[][] = []
    const write = disk.write.bind(disk)
    disk.write = (ops) => {
      batches.push([...ops])
      return write(ops)
    }
    const { expendableKeys, isNoteCopyKey } = await import('./accountStorage')
    const storeOf = (key: string): EntryStoreName => (isNoteCopyKey(key) ? 'notes' : 'entries')
    const storage = mirroredData(disk, new Map(), [], { storeOf, expendable: expendableKeys })
    const long = Array.from({ length: PIECE_LENGTH + 2 }, (_, i) => ({ ...annNote, id: `n${i}` }))
    storage.set('quorin_cached_notes', long)
    storage.set('quorin_cached_notes', long.slice(1))
    storage.set('quorin_cached_note_temp_1', local('temp_1'), true)
    storage.set('quorin_offline_mutations', [{ action: 'create', noteId: 'temp_1' }], true)
    await storage.flushed()
    expect(batches.map((b) => b.map((op) => op.key))).toEqual([
      ['quorin_cached_note_temp_1'],
      ['quorin_cached_notes'],
      ['quorin_offline_mutations'],
    ])
    expect(disk.data.get('quorin_cached_notes')).toEqual(long.slice(1))
  })
})

describe('the database wrapper', () => {
  it('applies batches in order and moves a value unread', async () => {
    const idb = await openIdbEntries(new IDBFactory(), 'wrapper')
    void idb.write([{ store: 'notes', key: 'a', value: { n: 1 } }])
    void idb.write([{ store: 'notes', key: 'a', value: { n: 2 } }, { store: 'entries', key: 'q', value: [1] }])
    await idb.write([{ store: 'notes', key: 'b', from: 'a' }], true)
    expect(await idb.readAll('notes')).toEqual(new Map([['b', { n: 2 }]]))
    expect(await idb.readSome('entries', ['q', 'none'])).toEqual(new Map([['q', [1]]]))
    idb.close()
  })

  it('keeps a long list in pieces and gives it back whole, however its length changes', async () => {
    const idb = await openIdbEntries(new IDBFactory(), 'pieces')
    const list = (n: number, tag: string) => Array.from({ length: n }, (_, i) => ({ i, tag }))
    for (const n of [PIECE_LENGTH * 2 + 7, PIECE_LENGTH + 1, 3, PIECE_LENGTH * 3]) {
      await idb.write([{ store: 'entries', key: 'list', value: list(n, `n${n}`) }, { store: 'entries', key: 'other', value: n }])
      expect(await idb.readAll('entries')).toEqual(new Map<string, unknown>([['list', list(n, `n${n}`)], ['other', n]]))
    }
    await idb.write([{ store: 'entries', key: 'list', remove: true }])
    expect(await idb.readAll('entries')).toEqual(new Map([['other', PIECE_LENGTH * 3]]))
    idb.close()
  })
})
