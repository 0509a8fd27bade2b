import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { BACKGROUND_SYNC_INTERVAL_MS, holdBackgroundSync, useBackgroundSync } from './backgroundSync'
import { createNotesStore, getNotesStore } from './notesStore'
import { createTagsStore } from './tagsStore'
import { serverNote } from './testing/fakeNotesApi'
import { freshDatabase, storedQueue, storesOver } from './testing/storeSetup'

const NOW = Date.UTC(2026, 5, 1, 12)

beforeEach(async () => {
  localStorage.clear()
  await freshDatabase()
  vi.useFakeTimers({ now: NOW })
  vi.stubGlobal('fetch', vi.fn(async () => new Response(null, { status: 503 })))
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  getNotesStore()._stopReconnectInterval()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('a sync', () => {
  it('replays, then fetches notes and tags, then refreshes the open note, and notes the time', async () => {
    const { notes, server } = storesOver([serverNote({ id: 'n1', title: 'Open' }), serverNote({ id: 'n2' })])
    await notes.fetchNotes()
    await notes.fetchNote('n1')
    server.down()
    await notes.updateNote('n2', { title: 'queued' })
    server.heal()
    server.calls.length = 0
    const { sync, syncing, lastSyncTime } = useBackgroundSync()
    const running = sync()
    expect(syncing.value).toBe(true)
    await running
    expect(server.sent()).toEqual(['PUT /api/notes/n2', 'GET /api/notes?all=true', 'GET /api/tags', 'GET /api/notes/n1'])
    expect(storedQueue()).toEqual([])
    expect(syncing.value).toBe(false)
    expect(lastSyncTime.value).toBe(NOW)
  })

  it.each([
    ['holds an unsent change', true, false],
    ['is being saved', false, true],
  ])('leaves the open note alone while it %s', async (_, queued, saving) => {
    const { notes, server } = storesOver([serverNote({ id: 'n1' })])
    await notes.fetchNote('n1')
    if (queued) {
      // Saved offline; the replay cannot send it yet.
      server.fail('PUT /api/notes/n1', () => new TypeError('Failed to fetch'))
      await notes.updateNote('n1', { title: 'mine' })
    }
    if (saving) notes.saving = true
    server.calls.length = 0
    await useBackgroundSync().sync()
    expect(server.sent()).not.toContain('GET /api/notes/n1')
  })

  it('returns at once while one runs, and completes with the server unreachable (offline afterwards)', async () => {
    const { notes, server } = storesOver()
    server.down()
    const { sync, lastSyncTime } = useBackgroundSync()
    const first = sync()
    await sync()
    await first
    expect(server.sent().filter((s) => s === 'GET /api/tags')).toHaveLength(1)
    expect(lastSyncTime.value).toBe(NOW)
    expect(notes.offline).toBe(true)
  })

  it('logs a failure and leaves the time of the last sync alone', async () => {
    setActivePinia(createPinia())
    createNotesStore({ useApi: () => ({}) as never, getServerBase: () => '' })
    createTagsStore({ useApi: () => ({}) as never })
    vi.spyOn(getNotesStore(), 'syncOfflineMutations').mockRejectedValue(new Error('boom'))
    const { sync, lastSyncTime, syncing } = useBackgroundSync()
    await sync()
    expect(console.warn).toHaveBeenCalledWith('Background sync failed:', expect.any(Error))
    expect(lastSyncTime.value).toBeNull()
    expect(syncing.value).toBe(false)
  })
})

describe('a hold', () => {
  it('keeps syncs back until the last hold ends, then runs one, sending what the user changed meanwhile', async () => {
    const { notes, server } = storesOver([serverNote({ id: 'n1' })])
    await notes.fetchNotes()
    const { start, stop, sync, lastSyncTime } = useBackgroundSync()
    start()
    const first = holdBackgroundSync()
    const second = holdBackgroundSync()
    server.calls.length = 0
    await sync()
    await vi.advanceTimersByTimeAsync(BACKGROUND_SYNC_INTERVAL_MS * 2)
    // The user's change meets a server out of reach and waits in the queue.
    server.down()
    await notes.updateNote('n1', { title: 'mine' })
    server.heal()
    expect(server.sent()).not.toContain('GET /api/notes?all=true')
    expect(lastSyncTime.value).toBeNull()

    first()
    first()
    await vi.advanceTimersByTimeAsync(0)
    expect(server.sent()).not.toContain('GET /api/notes?all=true')
    server.calls.length = 0
    second()
    await vi.waitUntil(() => lastSyncTime.value !== null)
    stop()
    expect(server.sent()).toEqual(['PUT /api/notes/n1', 'GET /api/notes?all=true', 'GET /api/tags'])
    expect(storedQueue()).toEqual([])
  })
})

describe('the sync timer', () => {
  it('runs every 60 s while the component is mounted', async () => {
    const { server } = storesOver()
    const Host = defineComponent({ setup: () => (useBackgroundSync(), () => h('div')) })
    const wrapper = mount(Host)
    const tagLists = () => server.sent().filter((s) => s === 'GET /api/tags').length
    await vi.advanceTimersByTimeAsync(BACKGROUND_SYNC_INTERVAL_MS - 1)
    expect(tagLists()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(tagLists()).toBe(1)
    wrapper.unmount()
    await vi.advanceTimersByTimeAsync(BACKGROUND_SYNC_INTERVAL_MS * 3)
    expect(tagLists()).toBe(1)
  })

  it('keeps one timer when started twice, and restarts the period after a stop', async () => {
    const { server } = storesOver()
    const { start, stop } = useBackgroundSync()
    const tagLists = () => server.sent().filter((s) => s === 'GET /api/tags').length
    start()
    start()
    await vi.advanceTimersByTimeAsync(BACKGROUND_SYNC_INTERVAL_MS)
    expect(tagLists()).toBe(1)
    await vi.advanceTimersByTimeAsync(30_000)
    stop()
    start()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(tagLists()).toBe(1)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(tagLists()).toBe(2)
    stop()
  })
})
