// The notes and tags stores wired to a real auth store, as the desktop wires
// them: the account follows the sign-in, and the server refuses a request
// without a bearer token. What the user changes must end on the server or in
// the queue of the account it was made in, also when the user record is gone
// or the sign-in ends under an open page.
import { createPinia, setActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import { createApiClient, type Transport } from '@/core/client/apiClient'
import { createAuthStore, type User } from '@/core/client/authStore'
import { sessionAccount } from '@/core/client/sessionAccount'
import { createNotesStore } from './notesStore'
import { createTagsStore } from './tagsStore'
import { fakeNotesApi, httpError, serverNote, type FakeNotesApi } from './testing/fakeNotesApi'
import { freshStoresEachTest, storedQueue } from './testing/storeSetup'

freshStoresEachTest()

const b64url = (text: string) => btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
const tokenFor = (sub: string) => `${b64url('{"alg":"HS256"}')}.${b64url(JSON.stringify({ sub }))}.sig`
const ANN: User = { id: 'ann', email: 'ann@quorin.test', display_name: 'Ann', email_verified_at: null }
const annNote = serverNote({ id: 'a1', title: "Ann's note", user_id: 'ann' })

/** One page's stores over `server`, started from what the credential store and local storage hold. */
async function startPage(server: FakeNotesApi, credentials: Map<string, string>) {
  setActivePinia(createPinia())
  const request = vi.fn(async (path: string): Promise<never> => {
    throw path === '/api/auth/refresh' ? httpError(401, 'Invalid refresh token') : httpError(404)
  })
  const navigateToLogin = vi.fn()
  const auth = createAuthStore({
    request,
    navigateToLogin,
    device: { name: 'Desktop', type: 'desktop' },
    serverOrigin: () => 'http://api.test',
    tokens: {
      readToken: async (entry) => credentials.get(entry) ?? null,
      writeToken: async (entry, value) => void credentials.set(entry, value),
      removeToken: async (entry) => void credentials.delete(entry),
    },
  })()
  // The server answers 401 to a request without a bearer token.
  const transport: Transport = {
    async request(req) {
      if (!req.headers.Authorization) throw httpError(401, 'Invalid or expired access token')
      const api = server.api
      if (req.method === 'GET') return api.get(req.path) as never
      const call = { POST: api.post, PUT: api.put, PATCH: api.patch, DELETE: api.del }[req.method]!
      return call(req.path, req.body) as never
    },
    upload: () => Promise.reject(new Error('not used')),
    getBlob: () => Promise.reject(new Error('not used')),
  }
  const useApi = () => createApiClient(transport, () => auth)
  const currentAccount = () => sessionAccount(auth)
  const notes = createNotesStore({ useApi, getServerBase: () => 'http://api.test', currentAccount })()
  const tags = createTagsStore({ useApi, currentAccount })()
  await auth.init()
  return { auth, notes, tags, navigateToLogin }
}

describe('with the tokens held and no readable user record', () => {
  it.each([
    ['missing', null],
    ['unreadable', '{not json'],
  ])('the stores work for the account the token names, when the record is %s', async (_, record) => {
    const server = fakeNotesApi([annNote])
    const credentials = new Map([
      ['access_token', tokenFor('ann')],
      ['refresh_token', 'r1'],
    ])
    if (record !== null) localStorage.setItem('user', record)
    const page = await startPage(server, credentials)
    await page.notes.fetchNotes()
    await page.tags.createTag('Work')

    server.down()
    const offline = await page.notes.createNote({ title: 'Made offline', type: 'note' })
    await page.notes.fetchNote('a1')
    await page.notes.updateNote('a1', { content: '<p>edited offline</p>' })
    server.heal()
    await page.notes.fetchNotes()
    expect(page.notes.notes.map((n) => n.title)).toEqual(["Ann's note", 'Made offline'])
    expect(storedQueue()).toEqual([
      { action: 'create', noteId: offline.id },
      { action: 'update', noteId: 'a1' },
    ])

    // The next start, with the server out of reach, shows the cached account.
    server.down()
    const next = await startPage(server, credentials)
    expect(next.notes.notes.map((n) => n.title)).toEqual(["Ann's note", 'Made offline'])
    expect(next.tags.tags.map((t) => t.name)).toEqual(['Work'])
    server.heal()
    await next.notes.syncOfflineMutations()
    expect(server.notes.get('a1')?.content).toBe('<p>edited offline</p>')
    expect([...server.notes.values()].map((n) => n.title)).toContain('Made offline')
  })
})

describe('a renewal refused while the page is up', () => {
  it("keeps the changes made until the page leaves in the account's queue, and sends them once it signs in again", async () => {
    const server = fakeNotesApi([annNote])
    localStorage.setItem('user', JSON.stringify(ANN))
    const credentials = new Map([
      ['access_token', tokenFor('ann')],
      ['refresh_token', 'r1'],
    ])
    const page = await startPage(server, credentials)
    await page.notes.fetchNotes()
    await page.notes.fetchNote('a1')

    await expect(page.auth.refresh()).rejects.toMatchObject({ status: 401 }) // as the timer would
    expect(page.auth.isAuthenticated).toBe(false)
    // The editor is still open: its save is refused and the page leaves for the sign-in page.
    const saved = await page.notes.updateNote('a1', { content: '<p>typed after the renewal</p>' })
    expect(saved).toMatchObject({ content: '<p>typed after the renewal</p>' })
    expect(page.navigateToLogin).toHaveBeenCalled()
    const made = await page.notes.createNote({ title: 'Quick thought', type: 'note' })
    expect(storedQueue()).toEqual([
      { action: 'update', noteId: 'a1' },
      { action: 'create', noteId: made.id },
    ])
    // Nothing is replayed for nobody.
    const before = server.calls.length
    await page.notes.syncOfflineMutations()
    expect(server.calls.length).toBe(before)

    await page.auth.setAuth({ access_token: tokenFor('ann'), refresh_token: 'r2', user: ANN }, 'http://api.test')
    await page.notes.syncOfflineMutations()
    expect(server.notes.get('a1')?.content).toBe('<p>typed after the renewal</p>')
    expect([...server.notes.values()].map((n) => n.title)).toContain('Quick thought')
    expect(storedQueue()).toEqual([])
  })
})
