import { describe, expect, it, vi } from 'vitest'
import { createApiClient, type AuthSession, type Transport, type TransportRequest } from './apiClient'
import { ClientHttpError } from './httpError'

function fakeTransport(answer: (req: TransportRequest, attempt: number) => unknown) {
  const requests: TransportRequest[] = []
  const transport: Transport = {
    request: vi.fn(async (req: TransportRequest) => {
      requests.push(req)
      const out = answer(req, requests.length)
      if (out instanceof Error) throw out
      return out
    }) as Transport['request'],
    upload: vi.fn(async () => ({})) as Transport['upload'],
    getBlob: vi.fn(async () => new Blob()),
  }
  return { transport, requests }
}

function fakeSession(token: string | null, renew: (s: { accessToken: string | null }) => Promise<void>) {
  const session = {
    accessToken: token,
    refresh: vi.fn(() => renew(session)),
    logout: vi.fn(),
  }
  return session satisfies AuthSession
}

const http = (status: number) => new ClientHttpError(`HTTP ${status}`, status)

describe('API client requests', () => {
  it.each([
    ['a params map in form encoding, in order', { q: 'two words', tag: 'a&b=c', n: '1' }, '/api/notes?q=two+words&tag=a%26b%3Dc&n=1'],
    ['an empty params map still adds "?"', {}, '/api/notes?'],
    ['no params map', undefined, '/api/notes'],
  ])('get with %s', async (_, params, path) => {
    const { transport, requests } = fakeTransport(() => [])
    await createApiClient(transport, () => fakeSession(null, async () => {})).get('/api/notes', params)
    expect(requests[0]).toEqual({ method: 'GET', path, headers: {} })
  })

  it('carries the bearer token when one is held, and no body where none is given', async () => {
    const { transport, requests } = fakeTransport(() => ({}))
    const api = createApiClient(transport, () => fakeSession('tok', async () => {}))
    await api.post('/api/a')
    await api.put('/api/b', { x: 1 })
    await api.patch('/api/c', null)
    await api.del('/api/d')
    expect(requests).toEqual([
      { method: 'POST', path: '/api/a', headers: { Authorization: 'Bearer tok' } },
      { method: 'PUT', path: '/api/b', headers: { Authorization: 'Bearer tok' }, body: { x: 1 } },
      { method: 'PATCH', path: '/api/c', headers: { Authorization: 'Bearer tok' }, body: null },
      { method: 'DELETE', path: '/api/d', headers: { Authorization: 'Bearer tok' } },
    ])
  })
})

describe('the 401 rule', () => {
  it('renews once and retries with the new token', async () => {
    const { transport, requests } = fakeTransport((_, attempt) => (attempt === 1 ? http(401) : { saved: true }))
    const session = fakeSession('old', async (s) => void (s.accessToken = 'new'))
    const api = createApiClient(transport, () => session)
    expect(await api.put('/api/notes/1', { title: 't' })).toEqual({ saved: true })
    expect(session.refresh).toHaveBeenCalledTimes(1)
    expect(requests.map((r) => r.headers.Authorization)).toEqual(['Bearer old', 'Bearer new'])
  })

  it("hands a get's signal and reader to the retry too", async () => {
    const { transport, requests } = fakeTransport((_, attempt) => (attempt === 1 ? http(401) : 'read'))
    const session = fakeSession('old', async (s) => void (s.accessToken = 'new'))
    const options = { signal: new AbortController().signal, read: async () => 'read' }
    expect(await createApiClient(transport, () => session).get('/api/notes', { search: 'q' }, options)).toBe('read')
    expect(requests.map((r) => [r.signal, r.read])).toEqual([
      [options.signal, options.read],
      [options.signal, options.read],
    ])
  })

  it('fails with the first 401 when the retry meets a 409', async () => {
    const first = http(401)
    const { transport } = fakeTransport((_, attempt) => (attempt === 1 ? first : http(409)))
    const session = fakeSession('old', async (s) => void (s.accessToken = 'new'))
    await expect(createApiClient(transport, () => session).put('/api/notes/1', {})).rejects.toBe(first)
    expect(session.logout).not.toHaveBeenCalled()
  })

  it.each([
    ['refused (the sign-in is cleared): signs out', null, 1],
    ['failing otherwise (the token stays): keeps the sign-in', 'old', 0],
  ])('with the renewal %s', async (_, tokenAfter, logouts) => {
    const first = http(401)
    const { transport, requests } = fakeTransport(() => first)
    const session = fakeSession('old', async (s) => {
      s.accessToken = tokenAfter
      throw tokenAfter ? new TypeError('Failed to fetch') : http(401)
    })
    await expect(createApiClient(transport, () => session).get('/api/notes')).rejects.toBe(first)
    expect(session.logout).toHaveBeenCalledTimes(logouts)
    expect(requests).toHaveLength(1)
  })

  it.each([
    ['signed out', null, null],
    ['signed in to another server', 'other', 'https://other.test'],
  ])('with the sign-in %s while the call was out: no renewal, no second run', async (_, tokenAfter, serverAfter) => {
    const first = http(401)
    const session: AuthSession & { accessToken: string | null; server: string | null } = {
      ...fakeSession('old', async () => {}),
      server: 'https://old.test',
    }
    const { transport, requests } = fakeTransport(() => {
      session.accessToken = tokenAfter
      session.server = serverAfter
      return first
    })
    await expect(createApiClient(transport, () => session).get('/api/keys')).rejects.toBe(first)
    expect(session.refresh).not.toHaveBeenCalled()
    expect(requests).toHaveLength(1)
  })

  it('applies to uploads and downloads as well', async () => {
    const { transport } = fakeTransport(() => ({}))
    transport.getBlob = vi.fn().mockRejectedValueOnce(http(401)).mockResolvedValueOnce(new Blob(['x']))
    const session = fakeSession('old', async (s) => void (s.accessToken = 'new'))
    const blob = await createApiClient(transport, () => session).getBlob('/api/attachments/1')
    expect(await blob.text()).toBe('x')
    expect(vi.mocked(transport.getBlob).mock.calls.map(([, h]) => h)).toEqual([
      { Authorization: 'Bearer old' },
      { Authorization: 'Bearer new' },
    ])
  })

  it('passes every other failure on untouched, without renewing', async () => {
    const failures = [http(403), http(500), new TypeError('Failed to fetch'), new ClientHttpError('Request timed out', 0)]
    for (const failure of failures) {
      const { transport } = fakeTransport(() => failure)
      const session = fakeSession('tok', async () => {})
      await expect(createApiClient(transport, () => session).get('/api/x')).rejects.toBe(failure)
      expect(session.refresh).not.toHaveBeenCalled()
    }
  })
})
