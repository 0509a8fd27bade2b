import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { getNotesStore } from './notesStore'
import { serverNote } from './testing/fakeNotesApi'
import { freshDatabase, storedQueue, storesOver } from './testing/storeSetup'

const health = vi.fn<(url: string, init: RequestInit) => Promise<Response>>()

beforeEach(async () => {
  localStorage.clear()
  await freshDatabase()
  vi.useFakeTimers()
  health.mockReset()
  vi.stubGlobal('fetch', health)
})
afterEach(() => {
  getNotesStore()._stopReconnectInterval()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

/** A store that went offline with one create queued. */
async function offlineWithQueue() {
  const setup = storesOver([serverNote({ id: 'n1', title: 'Listed' })])
  setup.server.down()
  await setup.notes.createNote({ title: 'Queued', type: 'note' })
  setup.server.heal()
  setup.server.calls.length = 0
  return setup
}

describe('the reconnect probe', () => {
  it('does nothing while online', async () => {
    const { notes } = storesOver()
    await notes.checkConnection()
    expect(health).not.toHaveBeenCalled()
    expect(notes.reconnecting).toBe(false)
  })

  it('asks /api/health every 10 s, the first time 10 s after going offline, without a bearer header', async () => {
    health.mockResolvedValue(new Response(null, { status: 503 }))
    const { notes, server } = await offlineWithQueue()
    await vi.advanceTimersByTimeAsync(9_999)
    expect(health).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(health).toHaveBeenCalledTimes(1)
    const [url, init] = health.mock.calls[0]
    expect(url).toBe('http://api.test/api/health')
    expect(init.headers).toBeUndefined()
    expect(notes.offline).toBe(true)
    expect(notes.reconnecting).toBe(false)
    // Another failure does not start a second timer.
    server.down()
    await notes.fetchNotes()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(health).toHaveBeenCalledTimes(2)
  })

  it('gives up on a probe after 5 s without an answer', async () => {
    health.mockImplementation(
      (_url, init) => new Promise((_, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('', 'AbortError')))),
    )
    const { notes } = await offlineWithQueue()
    const probe = notes.checkConnection()
    expect(notes.reconnecting).toBe(true)
    await vi.advanceTimersByTimeAsync(5000)
    await probe
    expect(health.mock.calls[0][1].signal!.aborted).toBe(true)
    expect(notes.reconnecting).toBe(false)
    expect(notes.offline).toBe(true)
  })

  it('on success shows reconnected for 3 s, replays, then fetches the list, and stops probing', async () => {
    health.mockResolvedValue(new Response('{"status":"ok"}', { status: 200 }))
    const { notes, server } = await offlineWithQueue()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(notes.offline).toBe(false)
    expect(notes.reconnected).toBe(true)
    expect(server.sent().filter((s) => !s.startsWith('GET /api/notes?all=true&')).slice(-2)).toEqual([
      'POST /api/notes',
      'GET /api/notes?all=true',
    ])
    expect(storedQueue()).toEqual([])
    expect(notes.notes.map((n) => n.title)).toEqual(['Listed', 'Queued'])
    await vi.advanceTimersByTimeAsync(2999)
    expect(notes.reconnected).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(notes.reconnected).toBe(false)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(health).toHaveBeenCalledTimes(1)
  })
})

describe('the list request', () => {
  it('is sent once while it is out: a reconnect or a second caller joins it, a later call sends anew', async () => {
    health.mockResolvedValue(new Response('{"status":"ok"}', { status: 200 }))
    const { notes, server } = storesOver([serverNote({ id: 'n1', title: 'Listed' })])
    server.down()
    await notes.fetchNotes()
    server.heal()
    expect(notes.offline).toBe(true)
    server.calls.length = 0
    const release = server.hold('GET /api/notes?all=true')
    const first = notes.fetchNotes()
    const second = notes.fetchNotes()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(notes.reconnected).toBe(true)
    expect(server.sent()).toEqual(['GET /api/notes?all=true'])
    release()
    await Promise.all([first, second])
    await vi.advanceTimersByTimeAsync(0)
    expect(notes.notes.map((n) => n.title)).toEqual(['Listed'])
    expect(notes.offline).toBe(false)
    await notes.fetchNotes()
    const lists = server.calls.filter((c) => c.path === '/api/notes?all=true')
    expect(lists).toHaveLength(2)
    // Its time-out waits for each piece of a long answer, not for the whole of it.
    expect(lists.every((c) => c.longBody)).toBe(true)
  })
})

describe('startOnlineSync', () => {
  it.each([
    ['online with changes queued', true, true, 1],
    ['offline', false, true, 0],
    ['with an empty queue', true, false, 0],
  ])('replays at once only when %s', async (_, online, queued, replays) => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(online)
    const { notes, server } = queued ? await offlineWithQueue() : storesOver()
    notes.startOnlineSync()
    await vi.advanceTimersByTimeAsync(0)
    expect(server.calls.filter((c) => c.method === 'POST')).toHaveLength(replays)
  })

  it("replays on the web view's online event, with one listener however often it is called", async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
    const added = vi.spyOn(window, 'addEventListener')
    const { notes, server } = await offlineWithQueue()
    notes.startOnlineSync()
    notes.startOnlineSync()
    expect(added.mock.calls.filter(([type]) => type === 'online')).toHaveLength(1)
    window.dispatchEvent(new Event('online'))
    await vi.advanceTimersByTimeAsync(0)
    expect(server.calls.filter((c) => c.method === 'POST')).toHaveLength(1)
    expect(storedQueue()).toEqual([])
  })
})
