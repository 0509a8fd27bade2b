import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ApiClient } from '@/core/client/apiClient'
import { ClientHttpError } from '@/core/client/httpError'
import type { Tag } from '@/data/noteRecords'
import { createTagsStore, getTagsStore } from '@/data/tagsStore'
import NoteTagAssigner from './NoteTagAssigner.vue'


// The tag routes of the notes server, in memory, with a request log.
function tagServer(tags: Tag[], onNote: Record<string, string[]>) {
  const requests: string[] = []
  const failing = new Set<string>()
  let next = 1
  const answer = async (method: string, path: string, body?: unknown) => {
    requests.push(`${method} ${path}`)
    if (failing.has(method)) throw new ClientHttpError('HTTP 500', 500)
    const [, , , id, , tagId] = path.split('/') // /api/notes/{id}/tags/{tagId}
    if (path === '/api/tags') {
      if (method === 'GET') return tags
      const tag = { id: `new${next++}`, color: null, ...(body as object) } as Tag
      tags.push(tag)
      return tag
    }
    if (method === 'GET') return tags.filter((t) => onNote[id]?.includes(t.id))
    onNote[id] = method === 'POST' ? [...(onNote[id] ?? []), tagId] : onNote[id].filter((t) => t !== tagId)
    return null
  }
  const api = {
    get: (path: string) => answer('GET', path),
    post: (path: string, body?: unknown) => answer('POST', path, body),
    del: (path: string) => answer('DELETE', path),
  } as unknown as ApiClient
  return { api, requests, failing }
}

const WORK = { id: 't1', name: 'Work', color: '#F15A24' }
const HOMEWORK = { id: 't2', name: 'Homework', color: null }
const IDEAS = { id: 't3', name: 'Ideas', color: '#00aa00' }

let server: ReturnType<typeof tagServer>
let wrapper: VueWrapper

async function mountFor(noteId: string | null, onNote: Record<string, string[]> = { n1: ['t3'] }) {
  server = tagServer([{ ...WORK }, { ...HOMEWORK }, { ...IDEAS }], onNote)
  setActivePinia(createPinia())
  createTagsStore({ useApi: () => server.api })
  wrapper = mount(NoteTagAssigner, { props: { noteId }, attachTo: document.body })
  await flushPromises()
}

const chips = () => wrapper.findAll('.tag-chip').map((c) => c.find('.chip-name').text())
const options = () => wrapper.findAll('.tag-option').map((o) => o.text())
const search = () => wrapper.find<HTMLInputElement>('.tag-search')

async function openAndType(text: string) {
  await wrapper.find('.tag-add').trigger('click')
  await flushPromises()
  await search().setValue(text)
}

async function press(key: string, init: KeyboardEventInit = {}) {
  search().element.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...init }))
  await flushPromises()
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined))
afterEach(() => wrapper?.unmount())

describe('NoteTagAssigner', () => {
  it('shows the note’s tags, tinted with their colour, or untinted with the grey dot', async () => {
    await mountFor('n1', { n1: ['t3', 't2'] })
    expect(chips()).toEqual(['Homework', 'Ideas'])
    const [plain, tinted] = wrapper.findAll('.tag-chip')
    expect(tinted.attributes('style')).toContain('#00aa0022')
    expect(tinted.attributes('style')).toContain('#00aa0044')
    expect(plain.attributes('style') ?? '').not.toContain('background')
    expect(plain.find('.chip-dot').attributes('style')).toContain('#888')
  })

  it('loads nothing without a note, and shows no chips when loading fails', async () => {
    await mountFor(null)
    expect(server.requests.filter((r) => r.includes('/api/notes'))).toEqual([])
    wrapper.unmount()
    setActivePinia(createPinia())
    server = tagServer([WORK], {})
    server.failing.add('GET')
    createTagsStore({ useApi: () => server.api })
    wrapper = mount(NoteTagAssigner, { props: { noteId: 'n1' }, attachTo: document.body })
    await flushPromises()
    expect(chips()).toEqual([])
  })

  it('offers the other tags and attaches the first match with Enter', async () => {
    await mountFor('n1')
    await openAndType('WORK')
    expect(options()).toEqual(['Work', 'Homework'])
    await press('Enter')
    expect(server.requests).toContain('POST /api/notes/n1/tags/t1')
    expect(chips()).toEqual(['Work', 'Ideas'])
    expect(wrapper.find('.tag-dropdown').exists()).toBe(false)
  })

  it('neither lists nor creates a tag the note already has, typed in another case', async () => {
    await mountFor('n1')
    await openAndType('iDeAs')
    expect(options()).toEqual([])
    expect(wrapper.find('.tag-create-row').exists()).toBe(false)
    const before = server.requests.length
    await press('Enter')
    expect(server.requests.length).toBe(before)
  })

  it('creates a new tag with the chosen colour, attaches it and resets the colour', async () => {
    await mountFor('n1')
    await openAndType('  Travel ')
    expect(wrapper.find('.tag-create').text()).toBe('Create "Travel"')
    await wrapper.find<HTMLInputElement>('.tag-color').setValue('#112233')
    await wrapper.find('.tag-create').trigger('click')
    await flushPromises()
    expect(server.requests.slice(-3)).toEqual(['POST /api/tags', 'POST /api/notes/n1/tags/new1', 'GET /api/notes/n1/tags'])
    expect(getTagsStore().tags.at(-1)).toMatchObject({ name: 'Travel', color: '#112233' })
    expect(chips()).toEqual(['Ideas', 'Travel'])
    // Untouched, the colour goes out as the field shows it: lower case.
    await openAndType('Later')
    expect(wrapper.find<HTMLInputElement>('.tag-color').element.value).toBe('#f15a24')
    await wrapper.find('.tag-create').trigger('click')
    await flushPromises()
    expect(getTagsStore().tags.at(-1)).toMatchObject({ name: 'Later', color: '#f15a24' })
  })

  it('keeps chips and drop-down as they were when attaching fails', async () => {
    await mountFor('n1')
    await openAndType('home')
    server.failing.add('POST')
    await press('Enter')
    expect(chips()).toEqual(['Ideas'])
    expect(search().element.value).toBe('home')
  })

  it('removes a tag and shows the list the server then holds', async () => {
    await mountFor('n1', { n1: ['t1', 't3'] })
    await wrapper.findAll('.chip-remove')[0].trigger('click')
    await flushPromises()
    expect(chips()).toEqual(['Ideas'])
  })

  it('keeps its keys from the page and closes on a click elsewhere', async () => {
    await mountFor('n1')
    const pageKeys = vi.fn()
    document.addEventListener('keydown', pageKeys)
    await openAndType('wo')
    await press('k', { ctrlKey: true })
    document.removeEventListener('keydown', pageKeys)
    expect(pageKeys).not.toHaveBeenCalled()

    await search().trigger('click')
    expect(wrapper.find('.tag-dropdown').exists()).toBe(true)
    document.body.click()
    await flushPromises()
    expect(wrapper.find('.tag-dropdown').exists()).toBe(false)
    await wrapper.find('.tag-add').trigger('click')
    expect(search().element.value).toBe('')
  })
})
