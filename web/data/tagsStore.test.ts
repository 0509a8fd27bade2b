import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { getNotesStore } from './notesStore'
import { getTagsStore } from './tagsStore'
import { networkError, serverNote } from './testing/fakeNotesApi'
import { freshDatabase, seedStorage, stored, storesOver } from './testing/storeSetup'

const work = { id: 't1', name: 'Work', color: '#F15A24' }
const home = { id: 't2', name: 'Home', color: null }

beforeEach(async () => {
  localStorage.clear()
  await freshDatabase()
})
afterEach(() => {
  getNotesStore()._stopReconnectInterval()
  vi.restoreAllMocks()
})

function withTags(cached?: unknown) {
  if (cached !== undefined) seedStorage('quorin_cached_tags', cached)
  const setup = storesOver()
  setup.server.tags.set('t1', work).set('t2', home)
  return setup
}

describe('the tag list', () => {
  it('starts from the cache, then takes the server list and caches it', async () => {
    const { tags } = withTags([home])
    expect(tags.tags).toEqual([home])
    const fetching = tags.fetchTags()
    expect(tags.loading).toBe(true)
    await fetching
    expect(tags.tags).toEqual([work, home])
    expect(stored('quorin_cached_tags')).toEqual([work, home])
    expect(tags.loading).toBe(false)
  })

  it.each([
    ['keeps a non-empty list', [work], [home], [work]],
    ['loads the cache into an empty list', [], [home], [home]],
  ])('on failure %s', async (_, shown, cached, after) => {
    const { tags, server } = withTags(cached)
    tags.tags = shown
    server.down()
    await tags.fetchTags()
    expect(tags.tags).toEqual(after)
  })

  it.each([
    ['not JSON', '[{'],
    ['not a list', '{"id":"t1"}'],
  ])('starts empty from a cache that is %s, and keeps the valid tags of a foreign one', (_, text) => {
    expect(withTags(text).tags.tags).toEqual([])
    expect(withTags([{ id: 't1', name: 5, color: 7 }, { name: 'no id' }]).tags.tags).toEqual([{ id: 't1', name: '', color: null }])
  })
})

describe('tag changes', () => {
  it('create (colour only when given), rename and delete, caching each time', async () => {
    const { tags, server } = withTags()
    await tags.fetchTags()
    const plain = await tags.createTag('Plain')
    await tags.createTag('Red', '#FF0000')
    expect(server.calls.filter((c) => c.method === 'POST').map((c) => c.body)).toEqual([{ name: 'Plain' }, { name: 'Red', color: '#FF0000' }])
    await tags.updateTag('t1', 'Job', '#000000')
    await tags.updateTag('elsewhere', 'Ghost')
    await tags.deleteTag(plain.id)
    expect(tags.tags.map((t) => t.name)).toEqual(['Job', 'Home', 'Red'])
    expect(stored<{ name: string }[]>('quorin_cached_tags')!.map((t) => t.name)).toEqual(['Job', 'Home', 'Red'])
  })

  it('attach with a POST without a body, detach, and read the tags of a note', async () => {
    const { tags, server } = withTags()
    await tags.addTagToNote('n1', 't1')
    await tags.removeTagFromNote('n1', 't1')
    expect(await tags.getNoteTags('n1')).toEqual([work, home])
    expect(server.calls).toEqual([
      { method: 'POST', path: '/api/notes/n1/tags/t1' },
      { method: 'DELETE', path: '/api/notes/n1/tags/t1' },
      { method: 'GET', path: '/api/notes/n1/tags' },
    ])
  })

  it("reach a note made offline under its server id once it is created", async () => {
    const { tags, notes, server } = withTags()
    server.down()
    const local = await notes.createNote({ title: 'Offline', type: 'note' })
    server.heal()
    await notes.syncOfflineMutations()
    server.calls.length = 0
    await tags.addTagToNote(local.id, 't1')
    expect(server.sent()).toEqual([`POST /api/notes/${notes.notes[0].id}/tags/t1`])
  })

  it('reject when the server cannot be reached and leave the list alone', async () => {
    const { tags, server } = withTags([work])
    server.down()
    await expect(tags.createTag('X')).rejects.toThrow('Failed to fetch')
    await expect(tags.deleteTag('t1')).rejects.toThrow('Failed to fetch')
    await expect(tags.getNoteTags('n1')).rejects.toThrow('Failed to fetch')
    expect(tags.tags).toEqual([work])
  })
})

describe('the tag filter', () => {
  it('shows the notes of a tag, and choosing it again ends the filter without a request', async () => {
    const { tags, server } = withTags()
    server.api.get = vi.fn(async () => [serverNote({ id: 'n1' })]) as never
    await tags.filterByTag('t1')
    expect(tags.activeTagId).toBe('t1')
    expect(tags.filteredNotes.map((n) => n.id)).toEqual(['n1'])
    await tags.filterByTag('t1')
    expect(tags.activeTagId).toBeNull()
    expect(tags.filteredNotes).toEqual([])
    expect(server.api.get).toHaveBeenCalledTimes(1)
  })

  it('keeps the tag active with no notes when the request fails', async () => {
    const { tags, server } = withTags()
    server.fail('GET /api/tags/t1/notes', networkError)
    await tags.filterByTag('t1')
    expect(tags.activeTagId).toBe('t1')
    expect(tags.filteredNotes).toEqual([])
    expect(tags.loading).toBe(false)
  })

  it('drops a late answer for a tag that is no longer chosen', async () => {
    const { tags, server } = withTags()
    let answerFirst!: (v: unknown) => void
    server.api.get = vi.fn((path: string) =>
      path.includes('t1') ? new Promise((r) => (answerFirst = r)) : Promise.resolve([serverNote({ id: 'home-note' })]),
    ) as never
    const first = tags.filterByTag('t1')
    await tags.filterByTag('t2')
    answerFirst([serverNote({ id: 'work-note' })])
    await first
    expect(tags.activeTagId).toBe('t2')
    expect(tags.filteredNotes.map((n) => n.id)).toEqual(['home-note'])
  })

  it('ends when its tag is deleted, and stays when another tag is', async () => {
    const { tags } = withTags()
    await tags.fetchTags()
    await tags.filterByTag('t1')
    await tags.deleteTag('t2')
    expect(tags.activeTagId).toBe('t1')
    await tags.deleteTag('t1')
    expect(tags.activeTagId).toBeNull()
    expect(getTagsStore()).toBe(tags)
  })
})
