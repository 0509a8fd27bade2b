// A large cached note list at start: read without its notes' texts, which
// follow once the page asks for them, without losing anything written or
// moved meanwhile, from lists stored in either shape.
import 'fake-indexeddb/auto'
import { IDBFactory } from 'fake-indexeddb'
import { describe, expect, it, vi } from 'vitest'
import { accountData } from './accountData'
import { activeStorage, claimAccount } from './accountStorage'
import { firstDrawingDone, mirroredData, useDataStorage, type MirroredData } from './dataStorage'
import { openIdbEntries, PIECE_LENGTH, PIECE_TEXT, type EntryOp, type IdbEntries } from './idbEntries'
import type { Note } from './noteRecords'
import { getNotesStore } from './notesStore'
import { openDataStorage } from './storageStart'
import { serverNote } from './testing/fakeNotesApi'
import { storageEachTest, storesOver } from './testing/storeSetup'

const LIST_KEY = 'quorin_cached_notes'
const bigList = (n = PIECE_LENGTH * 2 + 3): Note[] =>
  Array.from({ length: n }, (_, i) => serverNote({ id: `n${i}`, title: `Note ${i}`, content: `<p>text ${i}</p>`, user_id: 'ann' }))

/** A database holding `list` as ann's cached list, as a page left it. */
async function databaseWith(list: unknown[]): Promise<IDBFactory> {
  const db = new IDBFactory()
  const idb = await openIdbEntries(db, 'quorin-data')
  await idb.write([
    { store: 'entries', key: 'quorin_cache_owner', value: 'ann' },
    { store: 'entries', key: LIST_KEY, value: list },
  ])
  idb.close()
  return db
}

const start = async (db: IDBFactory) => (await openDataStorage({ indexedDB: db, localStorage })) as MirroredData

/** What the database holds under `key`, read whole by a fresh connection. */
async function onDisk(db: IDBFactory, key: string): Promise<unknown> {
  const idb = await openIdbEntries(db, 'quorin-data')
  const value = (await idb.readAll('entries')).get(key)
  idb.close()
  return value
}

storageEachTest()

describe('the database wrapper', () => {
  it('gives a long list back whole and equal, field order included, first without the texts', async () => {
    const list: unknown[] = bigList()
    // Items without a text to keep apart go as they are.
    list.splice(PIECE_LENGTH - 1, 0, { id: 'no-text', title: 'x' }, { id: 'odd', content: 42 }, 'plain', null)
    const idb = await openIdbEntries(new IDBFactory(), 'shape')
    await idb.write([{ store: 'entries', key: 'list', value: list }])

    const whole = (await idb.readAll('entries')).get('list')
    expect(JSON.stringify(whole)).toBe(JSON.stringify(list))

    const { values, later } = await idb.readAllFirst('entries')
    const first = values.get('list') as Note[]
    expect(first.map((n) => n?.id)).toEqual(list.map((n) => (n as Note | null)?.id))
    expect(first[0].content).toBe('')
    expect(first[PIECE_LENGTH].content).toBe(42)
    await later.get('list')!()
    expect(JSON.stringify(first)).toBe(JSON.stringify(list))
    idb.close()
  })

  it('writes a few large notes in pieces too, each piece a bounded copy', async () => {
    const db = new IDBFactory()
    const idb = await openIdbEntries(db, 'large')
    const big = (i: number) => serverNote({ id: `b${i}`, content: String(i).repeat(PIECE_TEXT * 0.6) })
    const list = [big(1), big(2), big(3), serverNote({ id: 'small' })]
    await idb.write([{ store: 'entries', key: 'list', value: list }])
    expect((await idb.readAll('entries')).get('list')).toEqual(list)
    idb.close()
    const pieceKeys = await new Promise<IDBValidKey[]>((resolve) => {
      const open = db.open('large')
      open.onsuccess = () => {
        const read = open.result.transaction('pieces').objectStore('pieces').getAllKeys()
        read.onsuccess = () => {
          open.result.close()
          resolve(read.result)
        }
      }
    })
    // Two notes' texts reach the bound: the four notes go in two pieces, heads and texts apart.
    expect(pieceKeys).toHaveLength(4)
  })

  it('still reads a list stored in pieces before the texts were kept apart', async () => {
    const db = new IDBFactory()
    const idb = await openIdbEntries(db, 'old')
    idb.close()
    const list = bigList(PIECE_LENGTH + 5)
    // The earlier shape: a mark with the count, and whole pieces keyed by their index.
    await new Promise<void>((resolve, reject) => {
      const open = db.open('old')
      open.onsuccess = () => {
        const tx = open.result.transaction(['entries', 'pieces'], 'readwrite')
        tx.objectStore('entries').put({ __quorinPieces: 2 }, 'list')
        for (let i = 0; i < 2; i++) tx.objectStore('pieces').put(list.slice(i * PIECE_LENGTH, (i + 1) * PIECE_LENGTH), `entries\u0001list\u0001${i}`)
        tx.oncomplete = () => {
          open.result.close()
          resolve()
        }
        tx.onerror = () => reject(tx.error)
      }
    })
    const again = await openIdbEntries(db, 'old')
    const { values, later } = await again.readAllFirst('entries')
    expect(values.get('list')).toEqual(list)
    expect(later.size).toBe(0)
    // Written again, it takes the new shape and reads back the same.
    await again.write([{ store: 'entries', key: 'list', value: list.slice(1) }])
    expect((await again.readAll('entries')).get('list')).toEqual(list.slice(1))
    again.close()
  })
})

describe('the storage at start', () => {
  it('shows the list at once and its texts once asked for', async () => {
    const list = bigList()
    const storage = await start(await databaseWith(list))
    const ann = accountData('ann')
    expect(ann.loadList().map((n) => n.title)).toEqual(list.map((n) => n.title))
    expect(ann.loadList()[0].content).toBe('')
    await ann.listWhole()
    expect(ann.loadList()).toEqual(list)
    await storage.readRest()
  })

  it('gives what was written in the meantime the texts it lacks, and writes nothing without them', async () => {
    const list = bigList()
    const db = await databaseWith(list)
    const storage = await start(db)
    const ann = accountData('ann')
    // A rename built on the list as read (text empty), a note changed since
    // (its text is its own now) and a note removed.
    const shown = ann.loadList()
    const changed = { ...shown[1], content: '', version: shown[1].version + 1 }
    ann.saveList([{ ...shown[0], title: 'Renamed' }, changed, ...shown.slice(3)])
    await Promise.resolve()
    expect(await onDisk(db, LIST_KEY)).toEqual(list)

    await ann.listWhole()
    const expected = [{ ...list[0], title: 'Renamed' }, changed, ...list.slice(3)]
    expect(ann.loadList()).toEqual(expected)
    await storage.flushed()
    expect(await onDisk(db, LIST_KEY)).toEqual(expected)
  })

  it('keeps the list with its account when another signs in before the texts are in', async () => {
    const list = bigList()
    const db = await databaseWith(list)
    const storage = await start(db)
    claimAccount('bob')
    expect(accountData('bob').loadList()).toEqual([])
    await accountData('ann').listWhole()
    expect(accountData('ann').loadList()).toEqual(list)
    await storage.flushed()
    const again = await start(db)
    claimAccount('ann')
    await accountData('ann').listWhole()
    expect(accountData('ann').loadList()).toEqual(list)
    await again.flushed()
  })
})

describe('texts that cannot be read', () => {
  it('reads the list again whole, or gives it up in memory and keeps it on disk', async () => {
    for (const again of ['whole', 'failing'] as const) {
      const list = bigList()
      const heads = list.map((n) => ({ ...n, content: '' }))
      const writes: EntryOp[][] = []
      const idb: IdbEntries = {
        readAll: async () => new Map(),
        readAllFirst: async () => ({ values: new Map(), later: new Map() }),
        readKeys: async () => [],
        readSome: async () => {
          if (again === 'failing') throw new Error('gone')
          return new Map([[LIST_KEY, list]])
        },
        write: async (ops) => void writes.push([...ops]),
        close: () => undefined,
      }
      const storage = mirroredData(idb, new Map([[LIST_KEY, heads]]), [], { storeOf: () => 'entries', expendable: () => [] }, new Map([[LIST_KEY, () => Promise.reject(new Error('lost'))]]))
      await storage.whole!(LIST_KEY)
      expect(storage.get(LIST_KEY)).toEqual(again === 'whole' ? list : undefined)
      await storage.flushed()
      expect(writes).toEqual([])
    }
  })
})

describe('the notes store over a list read without its texts', () => {
  it('takes the texts in, and an offline save in the meantime keeps the note text', async () => {
    const list = bigList()
    const db = await databaseWith(list)
    const storage = await start(db)
    const { server, notes } = storesOver([], 'ann')
    expect(notes.notes).toHaveLength(list.length)
    server.down()
    // Renamed offline before the texts were read: the copy queued for the
    // server must hold the note's text, not the empty one of the list.
    await notes.updateNote('n2', { title: 'Offline title' })
    const copy = accountData('ann').loadNote('n2')
    expect(copy).toMatchObject({ title: 'Offline title', content: '<p>text 2</p>' })
    expect(getNotesStore().notes.find((n) => n.id === 'n7')?.content).toBe('<p>text 7</p>')
    await storage.flushed()
    const cached = (await onDisk(db, LIST_KEY)) as Note[]
    expect(cached.find((n) => n.id === 'n2')).toMatchObject({ title: 'Offline title', content: '<p>text 2</p>' })
    expect(cached.find((n) => n.id === 'n9')?.content).toBe('<p>text 9</p>')
    expect(activeStorage().get('quorin_offline_mutations')).toEqual([{ action: 'update', noteId: 'n2' }])
    notes._stopReconnectInterval()
  })

  it('takes the texts into the notes it shows, not into a new list; notes it could not keep get theirs too', async () => {
    const list: Note[] = bigList()
    // A stored note in an older shape (a field missing) is mended into a copy: it gets its text in a new list.
    const { is_archived: _dropped, ...older } = list[3]
    list[3] = older as Note
    const storage = await start(await databaseWith(list))
    const { notes } = storesOver([], 'ann')
    const shown = [...notes.notes]
    const listShown = notes.notes
    expect(shown[5].content).toBe('')
    expect(notes.listTextsIn).toBe(0)

    await storage.whole!(LIST_KEY)
    await vi.waitFor(() => expect(notes.listTextsIn).toBe(1))
    expect(notes.notes.map((n) => n.content)).toEqual(list.map((n) => n.content))
    expect(notes.notes[3]).toMatchObject({ id: 'n3', is_archived: false })
    // Every note kept its object but the mended one.
    expect(notes.notes.filter((n, i) => n !== shown[i]).map((n) => n.id)).toEqual(['n3'])
    expect(notes.notes).not.toBe(listShown)

    // The same with every stored note in shape: the list itself stays.
    useDataStorage(null)
    const again = await start(await databaseWith(bigList()))
    const second = storesOver([], 'ann').notes
    const before = second.notes
    await again.whole!(LIST_KEY)
    await vi.waitFor(() => expect(second.listTextsIn).toBe(1))
    expect(second.notes).toBe(before)
    expect(second.notes[7].content).toBe('<p>text 7</p>')
    notes._stopReconnectInterval()
    second._stopReconnectInterval()
  })

  it('replays a queued change of a note with no copy of its own with the note text', async () => {
    const list = bigList()
    const db = new IDBFactory()
    const idb = await openIdbEntries(db, 'quorin-data')
    await idb.write([
      { store: 'entries', key: 'quorin_cache_owner', value: 'ann' },
      { store: 'entries', key: LIST_KEY, value: list },
      { store: 'entries', key: 'quorin_offline_mutations', value: [{ action: 'update', noteId: 'n4' }] },
    ])
    idb.close()
    await start(db)
    const { server, notes } = storesOver([list[4]], 'ann')
    await notes.syncOfflineMutations()
    expect(server.calls.find((c) => c.method === 'PUT')?.body).toMatchObject({ content: '<p>text 4</p>' })
    notes._stopReconnectInterval()
  })
})

describe('when the texts are read', () => {
  it('after the first drawing, unless a reader needs them before', async () => {
    const make = () => {
      const fill = vi.fn(async () => undefined)
      const idb = { write: async () => undefined } as unknown as IdbEntries
      const storage = mirroredData(idb, new Map([[LIST_KEY, bigList()]]), [], { storeOf: () => 'entries', expendable: () => [] }, new Map([[LIST_KEY, fill]]))
      return { fill, storage }
    }
    const tick = () => new Promise((resolve) => setTimeout(resolve, 10))
    const needed = make()
    void needed.storage.whole!(LIST_KEY, false)
    await tick()
    expect(needed.fill).not.toHaveBeenCalled()
    await needed.storage.whole!(LIST_KEY)
    expect(needed.fill).toHaveBeenCalledOnce()

    const drawn = make()
    const whole = drawn.storage.whole!(LIST_KEY, false)
    await tick()
    expect(drawn.fill).not.toHaveBeenCalled()
    firstDrawingDone()
    await whole
    expect(drawn.fill).toHaveBeenCalledOnce()
  })
})
