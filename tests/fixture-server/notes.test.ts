import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createUser, DEMO_EMAIL, DEMO_PASSWORD, findUserByEmail } from './routes/auth.mjs'
import { createNoteRecord } from './routes/notes.mjs'
import { accessToken } from './accessToken'
import { startFixtureServer } from './server.mjs'

type Server = Awaited<ReturnType<typeof startFixtureServer>>
let api: Server
let token: string

async function call(method: string, path: string, body?: unknown, as = token) {
  const init: RequestInit = { method, headers: { Authorization: `Bearer ${as}` } }
  if (body !== undefined) {
    init.headers = { ...init.headers, 'Content-Type': 'application/json' }
    init.body = JSON.stringify(body)
  }
  const res = await fetch(api.url + path, init)
  const text = await res.text()
  return { status: res.status, json: text ? JSON.parse(text) : null }
}

const signIn = (email: string, password: string) => accessToken(api.url, email, password)

beforeEach(async () => {
  api = await startFixtureServer()
  token = await signIn(DEMO_EMAIL, DEMO_PASSWORD)
})
afterEach(async () => {
  await api.close()
})

const create = async (body: object) => (await call('POST', '/api/notes', body)).json
const titles = (notes: { title: string }[]) => notes.map((n) => n.title)

describe('notes', () => {
  it('lists every note, one notebook, or a search; the Inbox is always there', async () => {
    const work = await create({ title: 'Work', type: 'folder' })
    await create({ title: 'Budget', type: 'note', parent_id: work.id, content: '<p>numbers</p>' })
    await create({ title: 'Loose', type: 'note' })
    expect(titles((await call('GET', '/api/notes?all=true')).json)).toEqual(['Inbox', 'Welcome to Quorin', 'Work', 'Budget', 'Loose'])
    expect(titles((await call('GET', '/api/notes')).json)).toEqual(['Inbox', 'Work', 'Loose'])
    expect(titles((await call('GET', `/api/notes?parent_id=${work.id}`)).json)).toEqual(['Budget'])
    expect(titles((await call('GET', '/api/notes?all=true&search=NUMBERS')).json)).toEqual(['Budget'])
    const inbox = (await call('GET', '/api/notes/inbox')).json
    expect(inbox).toMatchObject({ title: 'Inbox', type: 'folder', is_default: true })
  })

  it.each([
    ['no title', { type: 'note' }, 400],
    ['an unknown type', { title: 'x', type: 'page' }, 400],
    ['an unknown notebook', { title: 'x', type: 'note', parent_id: 'nope' }, 400],
  ])('refuses a create with %s', async (_, body, status) => {
    expect((await call('POST', '/api/notes', body)).status).toBe(status)
  })

  it('raises the version on every change and refuses a save based on an older one', async () => {
    const folder = await create({ title: 'F', type: 'folder' })
    const note = await create({ title: 'N', type: 'note' })
    expect(note).toMatchObject({ version: 1, user_id: expect.any(String), content: '', is_pinned: false })
    const saved = (await call('PUT', `/api/notes/${note.id}`, { title: 'N2', version: 1 })).json
    expect(saved).toMatchObject({ title: 'N2', version: 2 })
    expect(await call('PUT', `/api/notes/${note.id}`, { title: 'stale', version: 1 })).toMatchObject({
      status: 409,
      json: { error: 'Version conflict' },
    })
    expect((await call('PUT', `/api/notes/${note.id}`, { is_pinned: true, sort_order: 3 })).json.version).toBe(3)
    expect((await call('PATCH', `/api/notes/${note.id}/move`, { parent_id: folder.id })).json).toMatchObject({ parent_id: folder.id, version: 4 })
    const shared = (await call('PATCH', `/api/notes/${note.id}/share`, { is_public: true, share_password: 'pw' })).json
    expect(shared).toMatchObject({ is_public: true, has_share_password: true, version: 5, share_token: expect.any(String) })
    expect(shared.share_password_hash).toBeUndefined()
    expect((await call('GET', `/api/notes/${note.id}`)).json).toMatchObject({ title: 'N2', tags: [] })
  })

  it('keeps a notebook out of itself', async () => {
    const outer = await create({ title: 'Outer', type: 'folder' })
    const inner = await create({ title: 'Inner', type: 'folder', parent_id: outer.id })
    expect((await call('PATCH', `/api/notes/${outer.id}/move`, { parent_id: inner.id })).status).toBe(400)
  })

  it('moves a notebook with what is in it to the trash, restores them together, and deletes for good', async () => {
    const folder = await create({ title: 'Old', type: 'folder' })
    const inside = await create({ title: 'Inside', type: 'note', parent_id: folder.id })
    expect((await call('DELETE', `/api/notes/${folder.id}`)).status).toBe(204)
    expect((await call('GET', `/api/notes/${inside.id}`)).status).toBe(404)
    expect((await call('PUT', `/api/notes/${inside.id}`, { title: 'x' })).status).toBe(404)
    const trash = (await call('GET', '/api/notes/trash')).json
    expect(titles(trash)).toEqual(['Old', 'Inside'])
    expect(trash[0].deleted_at).toEqual(expect.any(String))
    expect((await call('PATCH', `/api/notes/${folder.id}/restore`, {})).json).toMatchObject({ title: 'Old', version: 3 })
    expect((await call('GET', `/api/notes/${inside.id}`)).status).toBe(200)
    // A live note is never deleted for good, only one in the trash.
    for (const id of [folder.id, inside.id]) {
      const refused = await call('DELETE', `/api/notes/${id}/permanent`)
      expect(refused.status).toBe(409)
      expect(refused.json).toEqual({ error: expect.any(String) })
    }
    expect((await call('DELETE', `/api/notes/${folder.id}`)).status).toBe(204)
    expect((await call('DELETE', `/api/notes/${folder.id}/permanent`)).status).toBe(204)
    expect((await call('GET', '/api/notes/trash')).json).toEqual([])
    expect(api.data.notes.some((n: { id: string }) => n.id === inside.id)).toBe(false)
    const inbox = (await call('GET', '/api/notes/inbox')).json
    expect((await call('DELETE', `/api/notes/${inbox.id}`)).status).toBe(400)
  })

  it("shows a user nobody else's notes", async () => {
    api.seed((data) => createUser(data, { email: 'other@quorin.test', password: 'secret1' }))
    const other = await signIn('other@quorin.test', 'secret1')
    const mine = await create({ title: 'Private', type: 'note' })
    expect(titles((await call('GET', '/api/notes?all=true', undefined, other)).json)).toEqual(['Inbox'])
    expect((await call('GET', `/api/notes/${mine.id}`, undefined, other)).status).toBe(404)
    expect((await call('PUT', `/api/notes/${mine.id}`, { title: 'x' }, other)).status).toBe(404)
  })
})

describe('a list of many long notes', () => {
  it('is written as the client takes it, while other requests are answered, and follows changes', async () => {
    const content = '<p>' + 'x'.repeat(50 * 1024) + '</p>'
    api.seed((data) => {
      const user = findUserByEmail(data, DEMO_EMAIL)
      for (let i = 0; i < 200; i++) createNoteRecord(data, user, { title: `N${i}`, content, sort_order: i + 1 })
    })
    const list = await fetch(`${api.url}/api/notes?all=true`, { headers: { Authorization: `Bearer ${token}` } })
    expect(list.status).toBe(200)
    // The client has not read the body: the server waits for it, and answers meanwhile.
    expect((await fetch(`${api.url}/api/health`)).status).toBe(200)
    expect((await call('GET', '/api/notes/inbox')).status).toBe(200)
    expect(api.pending).toBe(1)
    const notes = await list.json()
    expect(notes).toHaveLength(202)
    expect(notes[201]).toMatchObject({ title: 'N199', content })
    expect(notes[201]).not.toHaveProperty('share_password_hash')
    expect(notes[201]).not.toHaveProperty('deleted_at')

    // A note changed since the last list is sent as it is now.
    await call('PUT', `/api/notes/${notes[5].id}`, { title: 'Renamed' })
    await call('DELETE', `/api/notes/${notes[6].id}`)
    const again = (await call('GET', '/api/notes?all=true')).json
    expect(titles(again).slice(4, 7)).toEqual(['N2', 'Renamed', 'N5'])
    expect(again[5].version).toBe(2)
  })
})

describe('tags', () => {
  it('are made, renamed, recoloured, attached once without changing the note, and deleted', async () => {
    const note = await create({ title: 'Tagged', type: 'note' })
    const tag = (await call('POST', '/api/tags', { name: 'Work' })).json
    expect(tag).toEqual({ id: expect.any(String), name: 'Work', color: null })
    expect((await call('POST', '/api/tags', { name: 'work' })).status).toBe(409)
    expect((await call('POST', '/api/tags', { name: 'Bad', color: 'red' })).status).toBe(400)
    expect((await call('PUT', `/api/tags/${tag.id}`, { name: 'Job', color: '#00FF00' })).json).toMatchObject({ name: 'Job', color: '#00FF00' })

    for (let i = 0; i < 2; i++) expect((await call('POST', `/api/notes/${note.id}/tags/${tag.id}`, {})).status).toBe(204)
    expect((await call('GET', `/api/notes/${note.id}/tags`)).json).toEqual([{ id: tag.id, name: 'Job', color: '#00FF00' }])
    expect((await call('GET', `/api/notes/${note.id}`)).json).toMatchObject({ version: 1, tags: [{ name: 'Job' }] })
    expect(titles((await call('GET', `/api/tags/${tag.id}/notes`)).json)).toEqual(['Tagged'])

    await call('DELETE', `/api/notes/${note.id}/tags/${tag.id}`)
    expect((await call('GET', `/api/tags/${tag.id}/notes`)).json).toEqual([])
    expect((await call('DELETE', `/api/tags/${tag.id}`)).status).toBe(204)
    expect((await call('GET', '/api/tags')).json.map((t: { name: string }) => t.name)).toEqual(['Ideas'])
  })
})

describe('faults for the offline tests', () => {
  it('a cut reply: the change is made, the answer arrives cut short', async () => {
    api.setFault({ pathPrefix: '/api/notes', method: 'POST', cutReply: true, count: 1 })
    await expect(call('POST', '/api/notes', { title: 'Made anyway', type: 'note' })).rejects.toThrow()
    expect(titles((await call('GET', '/api/notes?all=true')).json)).toContain('Made anyway')
  })

  it('idle waits for a delayed request whose client gave up', async () => {
    api.setFault({ pathPrefix: '/api/notes', method: 'POST', delayMs: 300, count: 1 })
    const controller = new AbortController()
    const sent = fetch(`${api.url}/api/notes`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ title: 'Late', type: 'note' }),
      signal: controller.signal,
    })
    while (api.pending === 0) await new Promise((r) => setTimeout(r, 5))
    controller.abort()
    await expect(sent).rejects.toThrow()
    await api.idle()
    expect(api.data.notes.some((n: { title: string }) => n.title === 'Late')).toBe(true)
  })
})
