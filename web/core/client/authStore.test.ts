import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApiClient, type Transport, type TransportRequest } from './apiClient'
import { createAuthStore, decodeJwtExpiry, TOKEN_REFRESH_LEAD_MS, type AuthResponse, type User } from './authStore'
import { ClientHttpError } from './httpError'
import { onSignOut } from './signOutResets'

const NOW = Date.UTC(2026, 5, 1, 12, 0, 0)

function b64url(text: string): string {
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

/** A token whose payload holds `claims` (the signature is not read). */
function jwt(claims: object): string {
  return `${b64url('{"alg":"HS256"}')}.${b64url(JSON.stringify(claims))}.sig`
}

/** A token expiring `ms` from now. */
const expiringIn = (ms: number) => jwt({ sub: 'u1', exp: Math.floor((NOW + ms) / 1000) })

const USER: User = { id: 'u1', email: 'ann@quorin.test', display_name: 'Ann', email_verified_at: null }

/** A sign-in answer; a null refresh token leaves the field out. */
function answer(access: string, refresh: string | null = 'r-next'): AuthResponse {
  return { access_token: access, ...(refresh === null ? {} : { refresh_token: refresh }), user: USER }
}

function setup(stored: Record<string, string> = {}, serverOrigin?: () => string) {
  const credentials = new Map(Object.entries(stored))
  const tokens = {
    readToken: vi.fn(async (entry: string) => credentials.get(entry) ?? null),
    writeToken: vi.fn(async (entry: string, value: string) => void credentials.set(entry, value)),
    removeToken: vi.fn(async (entry: string) => void credentials.delete(entry)),
  }
  const request = vi.fn()
  const navigateToLogin = vi.fn()
  const useStore = createAuthStore({ request, navigateToLogin, device: { name: 'Desktop', type: 'desktop' }, tokens, serverOrigin })
  return { store: useStore(), request, tokens, credentials, navigateToLogin }
}

const refreshCalls = (request: ReturnType<typeof vi.fn>) =>
  request.mock.calls.filter(([path]) => path === '/api/auth/refresh')

beforeEach(() => {
  vi.useFakeTimers({ now: NOW })
  setActivePinia(createPinia())
  localStorage.clear()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('decodeJwtExpiry', () => {
  it.each([
    ['a payload with exp', jwt({ exp: 1_800_000_000 }), 1_800_000_000_000],
    ['base64url characters, no padding', `h.${b64url('{"exp":1800000000,"n":"?>?>"}')}.s`, 1_800_000_000_000],
    ['exp of zero', jwt({ exp: 0 }), null],
    ['no exp', jwt({ sub: 'u1' }), null],
    ['exp that is not a number', jwt({ exp: '1800000000' }), null],
    ['a token that is not a JWT', 'opaque-token', null],
    ['a payload that is not base64', 'h.%%%.s', null],
    ['a payload that is not JSON', `h.${b64url('{"exp":')}.s`, null],
    ['a payload that is JSON null', `h.${b64url('null')}.s`, null],
  ])('%s', (_, token, expected) => {
    expect(decodeJwtExpiry(token)).toBe(expected)
  })
})

describe('init', () => {
  it('renews an expired token before it resolves', async () => {
    const { store, request, credentials } = setup({ access_token: expiringIn(-1000), refresh_token: 'r1' })
    const renewed = expiringIn(3_600_000)
    request.mockResolvedValue(answer(renewed, 'r2'))
    await store.init()
    expect(request).toHaveBeenCalledWith('/api/auth/refresh', {
      method: 'POST',
      body: { refresh_token: 'r1', device_name: 'Desktop', device_type: 'desktop' },
    })
    expect(store.accessToken).toBe(renewed)
    expect(Object.fromEntries(credentials)).toEqual({ access_token: renewed, refresh_token: 'r2' })
  })

  it('keeps an expired token when the server cannot be reached', async () => {
    const expired = expiringIn(-1000)
    const { store, request } = setup({ access_token: expired, refresh_token: 'r1' })
    localStorage.setItem('user', JSON.stringify(USER))
    request.mockRejectedValue(new TypeError('Failed to fetch'))
    await store.init()
    expect(store.isAuthenticated).toBe(true)
    expect(store.accessToken).toBe(expired)
    expect(store.user).toEqual(USER)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('renews at once a token that expires within the lead, else arms the timer for the lead', async () => {
    const soon = setup({ access_token: expiringIn(TOKEN_REFRESH_LEAD_MS - 1000), refresh_token: 'r1' })
    soon.request.mockResolvedValue(answer(expiringIn(3_600_000)))
    await soon.store.init()
    expect(refreshCalls(soon.request)).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(0)
    expect(refreshCalls(soon.request)).toHaveLength(1)

    setActivePinia(createPinia())
    const later = setup({ access_token: expiringIn(600_000), refresh_token: 'r1' })
    later.request.mockResolvedValue(answer(expiringIn(3_600_000)))
    await later.store.init()
    await vi.advanceTimersByTimeAsync(600_000 - TOKEN_REFRESH_LEAD_MS - 1)
    expect(refreshCalls(later.request)).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(refreshCalls(later.request)).toHaveLength(1)
  })

  it.each([
    ['a token that is not a JWT', 'opaque'],
    ['a token without exp', jwt({ sub: 'u1' })],
  ])('arms no timer for %s and keeps using it', async (_, token) => {
    const { store, request } = setup({ access_token: token, refresh_token: 'r1' })
    await store.init()
    expect(store.accessToken).toBe(token)
    expect(vi.getTimerCount()).toBe(0)
    expect(request).not.toHaveBeenCalled()
  })

  it('does its work once per page, and a call made while it reads waits for the same reading', async () => {
    const { store, tokens } = setup({ access_token: 'opaque' })
    const first = store.init()
    await store.init()
    expect(store.isAuthenticated).toBe(true)
    await first
    await store.init()
    expect(tokens.readToken).toHaveBeenCalledTimes(2)
  })

  it('reads a stored user that is not JSON as none, and keeps the sign-in', async () => {
    const { store } = setup({ access_token: 'opaque' })
    localStorage.setItem('user', '{"id":')
    await store.init()
    expect(store.user).toBeNull()
    expect(store.isAuthenticated).toBe(true)
  })

  it('starts signed out when the credential store refuses to read, and removes nothing', async () => {
    const { store, tokens } = setup({ access_token: 'opaque' })
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    tokens.readToken.mockRejectedValue('The credential store is locked')
    localStorage.setItem('user', JSON.stringify(USER))
    await store.init()
    expect(store.isAuthenticated).toBe(false)
    expect(store.user).toBeNull()
    expect(tokens.removeToken).not.toHaveBeenCalled()
    expect(localStorage.getItem('user')).not.toBeNull()
    expect(logged).toHaveBeenCalled()
  })
})

describe('refresh', () => {
  it('shares one request among concurrent callers', async () => {
    const { store, request } = setup({ access_token: 'opaque', refresh_token: 'r1' })
    await store.init()
    let reply!: (r: AuthResponse) => void
    request.mockReturnValue(new Promise((resolve) => (reply = resolve)))
    const both = Promise.all([store.refresh(), store.refresh()])
    reply(answer('opaque-2'))
    await both
    expect(refreshCalls(request)).toHaveLength(1)
    expect(store.accessToken).toBe('opaque-2')
  })

  it('fails at once without a refresh token, the empty text included', async () => {
    const { store, request, credentials } = setup()
    request.mockResolvedValue(answer('opaque', null))
    await store.login('ann@quorin.test', 'pw')
    expect(credentials.get('refresh_token')).toBe('')
    const error = await store.refresh().catch((e: Error) => e)
    expect(error).toBeInstanceOf(Error)
    expect((error as Error).message).toBe('No refresh token')
    expect('status' in (error as object)).toBe(false)
    expect(refreshCalls(request)).toHaveLength(0)
  })

  it.each([401, 403])('clears the sign-in when refused with %i', async (status) => {
    const { store, request, credentials } = setup({ access_token: 'opaque', refresh_token: 'r1' })
    await store.init()
    const refusal = new ClientHttpError(`HTTP ${status}`, status)
    request.mockRejectedValue(refusal)
    await expect(store.refresh()).rejects.toBe(refusal)
    expect(store.isAuthenticated).toBe(false)
    expect(credentials.size).toBe(0)
  })

  it('keeps the sign-in when the renewal fails otherwise', async () => {
    const { store, request } = setup({ access_token: 'opaque', refresh_token: 'r1' })
    await store.init()
    request.mockRejectedValue(new ClientHttpError('HTTP 502', 502))
    await expect(store.refresh()).rejects.toMatchObject({ status: 502 })
    expect(store.accessToken).toBe('opaque')
  })

  it('drops the answer of a renewal that arrives after a sign-out', async () => {
    const { store, request, credentials } = setup({ access_token: 'opaque', refresh_token: 'r1' })
    await store.init()
    let reply!: (r: AuthResponse) => void
    request.mockReturnValue(new Promise((resolve) => (reply = resolve)))
    const renewal = store.refresh().catch((e: Error) => e.message)
    await store.logout()
    reply(answer('late'))
    expect(await renewal).toBe('Signed out')
    expect(store.isAuthenticated).toBe(false)
    expect(credentials.size).toBe(0)
  })

  it('renews a short-lived token half-way through its life instead of again at once', async () => {
    const { store, request } = setup({ access_token: expiringIn(60_000), refresh_token: 'r1' })
    request.mockImplementation(async () => answer(jwt({ exp: Math.floor((Date.now() + 60_000) / 1000) })))
    await store.init()
    await vi.advanceTimersByTimeAsync(0)
    expect(refreshCalls(request)).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(29_999)
    expect(refreshCalls(request)).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(refreshCalls(request)).toHaveLength(2)
  })

  it('arms nothing after a renewal whose token already looks expired (a clock ahead of the server)', async () => {
    const { store, request } = setup({ access_token: expiringIn(-1000), refresh_token: 'r1' })
    request.mockResolvedValue(answer(expiringIn(-500)))
    await store.init()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(refreshCalls(request)).toHaveLength(1)
    expect(store.isAuthenticated).toBe(true)
  })

  it('does not renew at once a token whose expiry lies beyond what a timer can wait', async () => {
    const { store, request } = setup({ access_token: expiringIn(60 * 24 * 3600 * 1000), refresh_token: 'r1' })
    await store.init()
    await vi.advanceTimersByTimeAsync(1000)
    expect(request).not.toHaveBeenCalled()
  })
})

describe('sign-in and registration', () => {
  it('signs in with the device fields and the 15 s time-out, and stores the answer', async () => {
    const { store, request, credentials } = setup()
    const token = expiringIn(3_600_000)
    request.mockResolvedValue(answer(token, 'r1'))
    await store.login('ann@quorin.test', 'secret')
    expect(request).toHaveBeenCalledWith(
      '/api/auth/login',
      { method: 'POST', body: { email: 'ann@quorin.test', password: 'secret', device_name: 'Desktop', device_type: 'desktop' } },
      15000,
    )
    expect(store.user).toEqual(USER)
    expect(JSON.parse(localStorage.getItem('user')!)).toEqual(USER)
    expect(Object.fromEntries(credentials)).toEqual({ access_token: token, refresh_token: 'r1' })
    expect(vi.getTimerCount()).toBe(1)
  })

  it('sends display_name only when given', async () => {
    const { store, request } = setup()
    request.mockResolvedValue(answer('opaque'))
    await store.register({ email: 'b@q.test', password: 'secret', invite_code: 'CODE-123' })
    await store.register({ email: 'b@q.test', password: 'secret', display_name: 'Bo', invite_code: 'CODE-123' })
    const bodies = request.mock.calls.map(([, options]) => JSON.stringify(options.body))
    expect(bodies).toEqual([
      '{"email":"b@q.test","password":"secret","invite_code":"CODE-123","device_name":"Desktop","device_type":"desktop"}',
      '{"email":"b@q.test","password":"secret","display_name":"Bo","invite_code":"CODE-123","device_name":"Desktop","device_type":"desktop"}',
    ])
  })

  it.each([
    ['a refusal', () => Promise.reject(new ClientHttpError('HTTP 401', 401, { error: 'Invalid email or password' }))],
    ['a reply without a token', () => Promise.resolve({ user: USER })],
    ['a reply that is not an object', () => Promise.resolve('<html>')],
  ])('leaves everything as it was after %s', async (_, reply) => {
    const { store, request, tokens } = setup()
    request.mockImplementation(reply)
    await expect(store.login('ann@quorin.test', 'pw')).rejects.toBeInstanceOf(Error)
    expect(store.isAuthenticated).toBe(false)
    expect(tokens.writeToken).not.toHaveBeenCalled()
    expect(localStorage.getItem('user')).toBeNull()
  })

  it('keeps the sign-in for the page when the credential store refuses to write, and logs no token', async () => {
    const { store, request, tokens } = setup()
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    tokens.writeToken.mockRejectedValue('The credential store is locked')
    const token = expiringIn(3_600_000)
    request.mockResolvedValue(answer(token, 'r1'))
    await store.login('ann@quorin.test', 'pw')
    expect(store.accessToken).toBe(token)
    expect(logged).toHaveBeenCalled()
    expect(JSON.stringify(logged.mock.calls)).not.toMatch(new RegExp(`${token}|r1`))
  })
})

describe('sign-out', () => {
  it('clears tokens, user and timer, runs the resets, sends nothing and keeps everything else', async () => {
    const { store, request, credentials, navigateToLogin } = setup()
    request.mockResolvedValue(answer(expiringIn(3_600_000)))
    await store.login('ann@quorin.test', 'pw')
    request.mockClear()
    const kept = {
      server_url: 'http://notes.test',
      theme: 'light',
      'quorin_ai_deepseek_consent_v1:u1': 'true',
      quorin_cached_notes: '[]',
      quorin_offline_mutations: '[]',
    }
    for (const [key, value] of Object.entries(kept)) localStorage.setItem(key, value)
    const order: string[] = []
    const offs = [onSignOut(() => order.push('agent')), onSignOut(() => order.push('chat'))]

    await store.logout()
    offs.forEach((off) => off())

    expect(order).toEqual(['agent', 'chat'])
    expect(request).not.toHaveBeenCalled()
    expect(navigateToLogin).toHaveBeenCalledTimes(1)
    expect(store.user).toBeNull()
    expect(store.refreshToken).toBeNull()
    expect(credentials.size).toBe(0)
    expect(vi.getTimerCount()).toBe(0)
    expect(Object.fromEntries(Object.entries(localStorage))).toEqual(kept)
  })
})

describe('account calls', () => {
  it('carry the bearer header and take the returned user', async () => {
    const { store, request } = setup({ access_token: 'opaque' })
    await store.init()
    expect(store.isEmailVerified).toBe(false)
    const verified = { ...USER, email: 'new@quorin.test', email_verified_at: '2026-06-01T00:00:00Z' }
    request.mockResolvedValue(verified)
    await store.updateEmail({ new_email: 'new@quorin.test', password: 'pw' })
    await store.resendVerification()
    await store.deleteAccount('pw')
    expect(request.mock.calls).toEqual([
      ['/api/auth/email', { method: 'PUT', headers: { Authorization: 'Bearer opaque' }, body: { new_email: 'new@quorin.test', password: 'pw' } }],
      ['/api/auth/resend-verification', { method: 'POST', headers: { Authorization: 'Bearer opaque' } }],
      ['/api/auth/account', { method: 'DELETE', headers: { Authorization: 'Bearer opaque' }, body: { password: 'pw' } }],
    ])
    expect(store.isEmailVerified).toBe(true)
    expect(JSON.parse(localStorage.getItem('user')!).email).toBe('new@quorin.test')
  })
})

describe('the API client with the auth store', () => {
  it('answers two simultaneous 401s with one renewal and two second runs', async () => {
    const { store, request } = setup({ access_token: 'old', refresh_token: 'r1' })
    await store.init()
    let renew!: (r: AuthResponse) => void
    request.mockReturnValue(new Promise((resolve) => (renew = resolve)))
    const seen: TransportRequest[] = []
    const transport = {
      request: async (req: TransportRequest) => {
        seen.push(req)
        if (req.headers.Authorization === 'Bearer old') throw new ClientHttpError('HTTP 401', 401)
        return { path: req.path }
      },
    } as unknown as Transport
    const api = createApiClient(transport, () => store)
    const both = Promise.all([api.get('/api/notes'), api.get('/api/tags')])
    await vi.advanceTimersByTimeAsync(0)
    renew(answer('new'))
    expect(await both).toEqual([{ path: '/api/notes' }, { path: '/api/tags' }])
    expect(refreshCalls(request)).toHaveLength(1)
    expect(seen.map((r) => r.headers.Authorization)).toEqual(['Bearer old', 'Bearer old', 'Bearer new', 'Bearer new'])
  })
})

describe('tokens bound to the server that issued them', () => {
  /** A transport that records where each request would go and answers the first one with a 401. */
  function recordingTransport() {
    const sent: string[] = []
    let refuse = true
    const note = (server: string | undefined, headers: Record<string, string>) => sent.push(`${server ?? 'current'} ${headers.Authorization ?? '-'}`)
    const transport: Transport = {
      request: async (req: TransportRequest) => {
        note(req.server, req.headers)
        if (refuse) {
          refuse = false
          throw new ClientHttpError('HTTP 401', 401)
        }
        return {}
      },
      upload: async (_path, headers, _form, server) => void note(server, headers),
      getBlob: async (_path, headers, server) => (note(server, headers), new Blob()),
    } as Transport
    return { sent, transport }
  }

  it('send every request that carries them to that server, until a sign-in elsewhere', async () => {
    let current = 'http://a.test'
    const { store, request } = setup({}, () => current)
    request.mockResolvedValue(answer('first', 'r1'))
    await store.login('ann@quorin.test', 'pw')
    expect(request.mock.calls[0][1]).toMatchObject({ server: 'http://a.test' })
    expect(localStorage.getItem('token_server')).toBe('http://a.test')

    // The address setting moves on; the sign-in does not follow it.
    current = 'http://b.test'
    const { sent, transport } = recordingTransport()
    const api = createApiClient(transport, () => store)
    request.mockResolvedValue(answer('second', 'r2'))
    await api.get('/api/notes')
    await api.upload('/api/notes/n/attachments', new FormData())
    await api.getBlob('/api/attachments/x')
    await store.fetchMe()
    expect(sent).toEqual(['http://a.test Bearer first', 'http://a.test Bearer second', 'http://a.test Bearer second', 'http://a.test Bearer second'])
    expect(request.mock.calls.slice(1).map(([path, options]) => [path, options.server])).toEqual([
      ['/api/auth/refresh', 'http://a.test'],
      ['/api/auth/me', 'http://a.test'],
    ])

    // Signed out, the record goes with the tokens; the next sign-in binds to where it went.
    await store.clearAuth()
    expect(localStorage.getItem('token_server')).toBeNull()
    request.mockResolvedValue(answer('third'))
    await store.login('ann@quorin.test', 'pw')
    await api.get('/api/notes')
    expect(sent.at(-1)).toBe('http://b.test Bearer third')
  })

  it.each([
    ['a recorded server', { token_server: 'http://a.test' }, 'http://a.test'],
    ['no record (tokens kept from an earlier version): the server set now', {}, 'http://b.test'],
  ])('read at start with %s', async (_name, record: Record<string, string>, expected) => {
    for (const [key, value] of Object.entries(record)) localStorage.setItem(key, value)
    const { store } = setup({ access_token: 'opaque', refresh_token: 'r1' }, () => 'http://b.test')
    await store.init()
    expect(store.server).toBe(expected)
    expect(localStorage.getItem('token_server')).toBe(expected)
  })

  it('stay bound when the credential store refuses to forget them', async () => {
    localStorage.setItem('token_server', 'http://a.test')
    const { store, tokens } = setup({ access_token: 'opaque', refresh_token: 'r1' }, () => 'http://b.test')
    await store.init()
    tokens.removeToken.mockRejectedValue(new Error('locked'))
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await store.clearAuth()
    expect(localStorage.getItem('token_server')).toBe('http://a.test')
  })
})

describe('getAuthStore', () => {
  it('fails before the store is created', async () => {
    vi.resetModules()
    const fresh = await import('./authStore')
    expect(() => fresh.getAuthStore()).toThrow('Auth store belum dibuat — panggil createAuthStore(deps) saat startup client')
  })
})
