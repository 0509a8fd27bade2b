import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createUser, DEMO_EMAIL, DEMO_PASSWORD } from './routes/auth.mjs'
import { accessToken } from './accessToken'
import { startFixtureServer } from './server.mjs'

type Server = Awaited<ReturnType<typeof startFixtureServer>>
let api: Server
let token: string

const signIn = (email: string, password: string) => accessToken(api.url, email, password)

function send(method: string, path: string, { body, as = token, headers = {} }: { body?: BodyInit | object; as?: string | null; headers?: Record<string, string> } = {}) {
  const init: RequestInit = { method, headers: { ...(as ? { Authorization: `Bearer ${as}` } : {}), ...headers } }
  if (body instanceof FormData || typeof body === 'string') init.body = body
  else if (body !== undefined) {
    init.body = JSON.stringify(body)
    init.headers = { ...init.headers, 'Content-Type': 'application/json' }
  }
  return fetch(api.url + path, init)
}

async function json(res: Promise<Response>) {
  const r = await res
  const text = await r.text()
  return { status: r.status, json: text ? JSON.parse(text) : null }
}

function form(name: string, content: string | Uint8Array, type = 'text/plain', part = 'file') {
  const f = new FormData()
  f.append(part, new Blob([content], { type }), name)
  return f
}

let noteId: string
beforeEach(async () => {
  api = await startFixtureServer()
  token = await signIn(DEMO_EMAIL, DEMO_PASSWORD)
  noteId = (await json(send('POST', '/api/notes', { body: { title: 'Trip', type: 'note' } }))).json.id
})
afterEach(async () => {
  await api.close()
})

describe('attachments', () => {
  it('uploads, lists in upload order, downloads the same bytes and deletes', async () => {
    const bytes = new Uint8Array([0, 1, 2, 255, 13, 10, 45, 45])
    const a = await json(send('POST', `/api/notes/${noteId}/attachments`, { body: form('photo.png', bytes, 'image/png') }))
    expect(a.status).toBe(201)
    expect(a.json).toEqual({ id: expect.stringMatching(/^[0-9a-f-]{36}$/), filename: 'photo.png', mime_type: 'image/png', size: 8 })
    const b = (await json(send('POST', `/api/notes/${noteId}/attachments`, { body: form('notes.txt', 'hello') }))).json

    const list = await json(send('GET', `/api/notes/${noteId}/attachments`))
    expect(list.json.map((x: { filename: string }) => x.filename)).toEqual(['photo.png', 'notes.txt'])

    const download = await send('GET', `/api/attachments/${a.json.id}`)
    expect(download.status).toBe(200)
    expect(download.headers.get('content-type')).toBe('image/png')
    expect(new Uint8Array(await download.arrayBuffer())).toEqual(bytes)

    expect((await send('DELETE', `/api/attachments/${b.id}`)).status).toBe(204)
    expect((await json(send('GET', `/api/notes/${noteId}/attachments`))).json).toHaveLength(1)
    expect((await send('GET', `/api/attachments/${b.id}`)).status).toBe(404)
  })

  it('keeps a hostile file name as data and sends a header-safe download name', async () => {
    const name = '<img src=x onerror=alert(1)>/..\\evil;"name".txt'
    const a = (await json(send('POST', `/api/notes/${noteId}/attachments`, { body: form(name, 'x') }))).json
    const stored = (await json(send('GET', `/api/notes/${noteId}/attachments`))).json[0].filename
    expect(stored).toBe(a.filename)
    const download = await send('GET', `/api/attachments/${a.id}`)
    const disposition = download.headers.get('content-disposition')!
    expect(disposition).toMatch(/^attachment; filename="[^"\\/;]*"; filename\*=UTF-8''/)
    expect(decodeURIComponent(disposition.split("UTF-8''")[1])).toBe(stored)
    expect(download.headers.get('x-content-type-options')).toBe('nosniff')
  })

  it('refuses a file over the limit with a clear message, and malformed uploads', async () => {
    api.config.maxAttachmentBytes = 1024
    const over = await json(send('POST', `/api/notes/${noteId}/attachments`, { body: form('big.bin', new Uint8Array(1025)) }))
    expect(over).toEqual({ status: 413, json: { error: 'File is too large (the limit is 1 KB)' } })
    // Far over the limit: refused while the body is still arriving, and the answer still arrives.
    const far = await json(send('POST', `/api/notes/${noteId}/attachments`, { body: form('huge.bin', new Uint8Array(2 * 1024 * 1024)) }))
    expect(far.status).toBe(413)
    expect((await json(send('POST', `/api/notes/${noteId}/attachments`, { body: form('ok.bin', new Uint8Array(1024)) }))).status).toBe(201)

    expect((await send('POST', `/api/notes/${noteId}/attachments`, { body: form('x.txt', 'x', 'text/plain', 'other') })).status).toBe(400)
    expect((await send('POST', `/api/notes/${noteId}/attachments`, { body: { file: 'x' } })).status).toBe(400)
    expect((await send('POST', `/api/notes/missing/attachments`, { body: form('x.txt', 'x') })).status).toBe(404)
    expect((await send('POST', `/api/notes/${noteId}/attachments`, { body: form('x.txt', 'x'), as: null })).status).toBe(401)
  })

  it("keeps one user's attachments from another", async () => {
    const a = (await json(send('POST', `/api/notes/${noteId}/attachments`, { body: form('a.txt', 'secret') }))).json
    api.seed((data) => createUser(data, { email: 'other@quorin.test', password: 'other123' }))
    const other = await signIn('other@quorin.test', 'other123')
    expect((await send('GET', `/api/notes/${noteId}/attachments`, { as: other })).status).toBe(404)
    expect((await send('GET', `/api/attachments/${a.id}`, { as: other })).status).toBe(404)
    expect((await send('DELETE', `/api/attachments/${a.id}`, { as: other })).status).toBe(404)
  })

  it('serves the public address only for a published note, with its password', async () => {
    const a = (await json(send('POST', `/api/notes/${noteId}/attachments`, { body: form('pic.png', 'png', 'image/png') }))).json
    const pub = () => send('GET', `/api/public/attachments/${a.id}`, { as: null, headers: { 'X-Share-Password': 'pw' } })
    expect((await pub()).status).toBe(404)
    await send('PATCH', `/api/notes/${noteId}/share`, { body: { is_public: true } })
    const open = await send('GET', `/api/public/attachments/${a.id}`, { as: null })
    expect(open.status).toBe(200)
    expect(open.headers.get('content-disposition')).toMatch(/^inline;/)
    await send('PATCH', `/api/notes/${noteId}/share`, { body: { is_public: true, share_password: 'pw' } })
    expect((await send('GET', `/api/public/attachments/${a.id}`, { as: null })).status).toBe(404)
    expect((await pub()).status).toBe(200)
  })
})

describe('public notes', () => {
  const publicNote = (t: string, headers: Record<string, string> = {}) => json(send('GET', `/api/public/notes/${encodeURIComponent(t)}`, { as: null, headers }))

  it('answers a published note by its token, signed out, with only what a reader needs', async () => {
    await send('PUT', `/api/notes/${noteId}`, { body: { content: '<p>Day one</p>' } })
    const shared = (await json(send('PATCH', `/api/notes/${noteId}/share`, { body: { is_public: true } }))).json
    const got = await publicNote(shared.share_token)
    expect(got).toEqual({ status: 200, json: { title: 'Trip', content: '<p>Day one</p>', updated_at: expect.any(String) } })
  })

  it('asks for the password of a protected note', async () => {
    const shared = (await json(send('PATCH', `/api/notes/${noteId}/share`, { body: { is_public: true, share_password: 's3cret' } }))).json
    expect(await publicNote(shared.share_token)).toEqual({ status: 403, json: { error: 'Password required' } })
    expect((await publicNote(shared.share_token, { 'X-Share-Password': 'wrong' })).status).toBe(403)
    expect((await publicNote(shared.share_token, { 'X-Share-Password': 's3cret' })).json.title).toBe('Trip')
  })

  it('answers 404 alike for unpublished, trashed and unknown tokens', async () => {
    const shared = (await json(send('PATCH', `/api/notes/${noteId}/share`, { body: { is_public: true } }))).json
    await send('PATCH', `/api/notes/${noteId}/share`, { body: { is_public: false } })
    expect((await publicNote(shared.share_token)).status).toBe(404)
    await send('PATCH', `/api/notes/${noteId}/share`, { body: { is_public: true } })
    await send('DELETE', `/api/notes/${noteId}`)
    expect((await publicNote(shared.share_token)).status).toBe(404)
    for (const t of ['nope', 'a/b', '100%', 'null']) expect((await publicNote(t)).status).toBe(404)
  })
})
