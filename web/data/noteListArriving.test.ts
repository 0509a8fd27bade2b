// A first start's note list shown while it arrives, slice by slice: the
// same list in the end as taken in one pass, and nothing done meanwhile lost.
import { describe, expect, it, vi } from 'vitest'
import type { RequestOptions } from '@/core/client/apiClient'
import type { Note } from './noteRecords'
import { networkError, serverNote, type FakeNotesApi } from './testing/fakeNotesApi'
import { freshStoresEachTest, storedList, storesOver } from './testing/storeSetup'

freshStoresEachTest()

const SLICE = 3
const folders = [serverNote({ id: 'f1', type: 'folder', title: 'Work', version: 2 }), serverNote({ id: 'f2', type: 'folder', title: 'Home' })]
const pages = Array.from({ length: 8 }, (_, i) => serverNote({ id: `n${i}`, title: `Note ${i}`, content: `<p>${i}</p>`, parent_id: i % 2 ? 'f1' : 'f2' }))
const account = [...folders, ...pages, { ...pages[0] }, { broken: true } as unknown as Note]

/**
 * The list answer comes in slices of `SLICE` items, as the JSON worker hands
 * them over, each once the test lets it (`next`); then the answer resolves.
 * `fail` makes the answer fail after the slices given so far.
 */
function arrivingSlices(server: FakeNotesApi) {
  const original = server.api.get
  const gates: (() => void)[] = []
  let failing = false
  server.api.get = (async (path: string, params?: Record<string, string>, options?: RequestOptions) => {
    const whole = await original(path, params, { ...options, onSlice: undefined })
    if (!Array.isArray(whole) || !options?.onSlice) return whole
    const gate = () => new Promise<void>((resolve) => gates.push(resolve))
    for (let at = 0; at < whole.length; at += SLICE) {
      await gate()
      if (failing) throw networkError()
      options.onSlice(structuredClone(whole.slice(at, at + SLICE)))
    }
    await gate()
    if (failing) throw networkError()
    return whole
  }) as typeof server.api.get
  return {
    /** Lets the next slice (or, after the last, the answer) go. */
    async next(): Promise<void> {
      await vi.waitFor(() => expect(gates.length).toBe(1))
      gates.shift()!()
    },
    fail(): void {
      failing = true
    },
  }
}

const ids = (list: readonly Note[]) => list.map((n) => n.id)

describe('a note list shown while it arrives', () => {
  it('fills the list slice by slice and ends as the list taken in one pass, cached only once whole', async () => {
    const oneGo = storesOver(account, 'someone else')
    await oneGo.notes.fetchNotes()
    const expected = JSON.parse(JSON.stringify(oneGo.notes.notes)) as Note[]
    expect(ids(expected)).toEqual(['f1', 'f2', ...ids(pages)])

    const { notes, server } = storesOver(account)
    const slices = arrivingSlices(server)
    const done = notes.fetchNotes()
    expect(notes.listLoading).toBe(true)
    await slices.next()
    await vi.waitFor(() => expect(ids(notes.notes)).toEqual(['f1', 'f2', 'n0']))
    expect(notes.listLoading).toBe(false)
    await slices.next()
    await vi.waitFor(() => expect(notes.notes).toHaveLength(6))
    expect(storedList()).toBeNull()
    for (let i = 0; i < 3; i++) await slices.next()
    await done
    expect(notes.notes).toEqual(expected)
    expect(storedList()).toEqual(expected)
  })

  it('keeps what changed meanwhile: a note made, one deleted, one saved before its slice came', async () => {
    const { notes, server } = storesOver(account)
    const slices = arrivingSlices(server)
    const done = notes.fetchNotes()
    await slices.next()
    await vi.waitFor(() => expect(notes.notes).toHaveLength(3))
    const made = await notes.createNote({ title: 'Made meanwhile', type: 'note' })
    await notes.deleteNote('n0')
    // The note page opens a note before saving it.
    await notes.fetchNote('n5')
    const saved = await notes.updateNote('n5', { title: 'Saved meanwhile' })
    expect(saved?.version).toBe(2)
    // The answer was made before the save: its copy of n5 is older.
    server.notes.set('n5', pages[5])
    expect(storedList()).toBeNull()
    for (let i = 0; i < 4; i++) await slices.next()
    await done
    const expected = ['f1', 'f2', ...ids(pages).filter((id) => id !== 'n0'), made.id]
    expect(ids(notes.notes)).toEqual(expected)
    expect(notes.notes.find((n) => n.id === 'n5')!.title).toBe('Saved meanwhile')
    expect(ids(storedList()!)).toEqual(expected)
  })

  it('takes back what it showed when the answer fails half-way, keeping a note made meanwhile', async () => {
    const { notes, server } = storesOver(account)
    const slices = arrivingSlices(server)
    const done = notes.fetchNotes()
    await slices.next()
    await slices.next()
    await vi.waitFor(() => expect(notes.notes).toHaveLength(6))
    server.down()
    const local = await notes.createNote({ title: 'Offline', type: 'note' })
    slices.fail()
    await slices.next()
    await done
    expect(ids(notes.notes)).toEqual([local.id])
    expect(ids(storedList() ?? [])).toEqual([local.id])
    expect(notes.offline).toBe(true)
    expect(notes.listLoading).toBe(false)
  })

  it('leaves a list on screen in place until the answer is whole', async () => {
    const { notes, server } = storesOver(account)
    await notes.fetchNotes()
    const before = notes.notes
    server.notes.set('n1', { ...pages[1], title: 'Renamed', version: 2 })
    const slices = arrivingSlices(server)
    const done = notes.fetchNotes()
    await slices.next()
    await slices.next()
    expect(notes.notes).toBe(before)
    for (let i = 0; i < 3; i++) await slices.next()
    await done
    expect(notes.notes.map((n) => n.title)).toEqual(['Work', 'Home', 'Note 0', 'Renamed', ...pages.slice(2).map((n) => n.title)])
    expect(notes.notes[0]).toBe(before[0])
  })

  it('sends a call made once the answer has begun its own request after it; calls made meanwhile share that one', async () => {
    const { notes, server } = storesOver(account)
    const slices = arrivingSlices(server)
    const first = notes.fetchNotes()
    const joined = notes.fetchNotes()
    await slices.next()
    // Made elsewhere after the server answered the first request: a sync asked for now must show it.
    server.notes.set('n9', serverNote({ id: 'n9', title: 'Made elsewhere', parent_id: 'f1' }))
    const sync = notes.fetchNotes()
    const alsoSync = notes.fetchNotes()
    for (let i = 0; i < 4; i++) await slices.next()
    await Promise.all([first, joined])
    expect(notes.notes.map((n) => n.title)).not.toContain('Made elsewhere')
    for (let i = 0; i < Math.ceil(server.notes.size / SLICE) + 1; i++) await slices.next()
    await Promise.all([sync, alsoSync])
    expect(notes.notes.map((n) => n.title)).toContain('Made elsewhere')
    expect(server.sent().filter((c) => c === 'GET /api/notes?all=true')).toHaveLength(2)
  })
})
