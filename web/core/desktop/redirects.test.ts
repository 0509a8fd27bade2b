// @vitest-environment node
// Real requests (Node's fetch follows redirects as the web view does) to a
// server that points every request elsewhere, and a second server that
// records what reaches it.
import { createServer, type IncomingMessage, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { REDIRECT_REFUSED_MESSAGE } from '../client/httpError'
import { serveJsonJobs } from '../json/jsonWorkerJobs'
import { inProcessWorker } from '../json/testing/inProcessWorker'

interface Received {
  method: string
  url: string
  authorization?: string
  body: string
}

function listen(handle: (req: IncomingMessage, body: string, res: import('node:http').ServerResponse) => void): Promise<{ server: Server; origin: string }> {
  const server = createServer((req, res) => {
    let body = ''
    req.on('data', (c) => (body += c))
    req.on('end', () => handle(req, body, res))
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}` })))
}

let issuer: { server: Server; origin: string }
let elsewhere: { server: Server; origin: string }
const received: Received[] = []
let status = 307

beforeAll(async () => {
  elsewhere = await listen((req, body, res) => {
    received.push({ method: req.method!, url: req.url!, authorization: req.headers.authorization, body })
    res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"access_token":"x","user":{"id":"u"}}')
  })
  issuer = await listen((req, _body, res) => res.writeHead(status, { Location: elsewhere.origin + req.url }).end())
})

afterAll(() => {
  issuer.server.close()
  elsewhere.server.close()
})

beforeEach(() => {
  received.length = 0
  const stored = new Map([['server_url', issuer.origin]])
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => stored.get(k) ?? null,
    setItem: (k: string, v: string) => stored.set(k, v),
    removeItem: (k: string) => stored.delete(k),
  })
})

const bearer = { Authorization: 'Bearer secret-access' }

const credentialed: [string, () => Promise<unknown>][] = [
  ['the renewal, with the refresh token in its body', async () => (await import('./transport')).authRequest('/api/auth/refresh', { method: 'POST', body: { refresh_token: 'secret-refresh' }, server: issuer.origin })],
  ['the sign-in, with the password in its body', async () => (await import('./transport')).authRequest('/api/auth/login', { method: 'POST', body: { email: 'a@b.test', password: 'secret-password' } })],
  ['an API call with the bearer header and a body', async () => (await import('./transport')).httpTransport.request({ method: 'PUT', path: '/api/notes/n1', headers: bearer, body: { content: 'secret text' }, server: issuer.origin })],
  ['a long answer read on the page', async () => (await import('./transport')).httpTransport.request({ method: 'GET', path: '/api/notes?all=true', headers: bearer, longBody: true, read: async () => 'read', server: issuer.origin })],
  ['an upload', async () => {
    const form = new FormData()
    form.append('file', new Blob(['secret file']), 'a.txt')
    return (await import('./transport')).httpTransport.upload('/api/attachments', bearer, form, issuer.origin)
  }],
  ['a download', async () => (await import('./transport')).httpTransport.getBlob('/api/attachments/a', bearer, issuer.origin)],
  ['an assistant stream, with the question in its body', async () => {
    setActivePinia(createPinia())
    const { aiStreamFetch } = await import('./aiTransport')
    return aiStreamFetch({ path: '/api/ai/chat', body: { message: 'secret question' } })
  }],
  ['the password reset, with the reset token in its body', async () => (await import('@/login/loginRequests')).resetPassword('secret-reset', 'secret-password')],
]

describe.each([307, 308])('a %i answer pointing to another server', (code) => {
  beforeEach(() => {
    status = code
  })

  it.each(credentialed)('is not followed by %s: a clear error, nothing sent on', async (_name, call) => {
    await expect(call()).rejects.toThrow(REDIRECT_REFUSED_MESSAGE)
    expect(received).toEqual([])
  })

  it('is not followed by a long answer that the JSON worker asks for', async () => {
    vi.resetModules()
    vi.stubGlobal(
      'Worker',
      class {
        constructor() {
          return inProcessWorker((scope) => serveJsonJobs((value) => value, {}, scope))
        }
      },
    )
    try {
      const { httpTransport } = await import('./transport')
      const call = httpTransport.request({ method: 'GET', path: '/api/notes?all=true', headers: bearer, longBody: true, server: issuer.origin })
      await expect(call).rejects.toThrow(REDIRECT_REFUSED_MESSAGE)
      expect(received).toEqual([])
    } finally {
      vi.unstubAllGlobals()
      vi.resetModules()
    }
  })
})
