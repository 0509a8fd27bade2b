import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createInvitation, DEMO_EMAIL, DEMO_PASSWORD } from './routes/auth.mjs'
import { startFixtureServer } from './server.mjs'

type Server = Awaited<ReturnType<typeof startFixtureServer>>
let api: Server

async function call(method: string, path: string, body?: unknown, headers: Record<string, string> = {}) {
  const init: RequestInit = { method, headers: { ...headers } }
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json', ...headers }
    init.body = JSON.stringify(body)
  }
  const res = await fetch(api.url + path, init)
  const text = await res.text()
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the tests read any answer's fields
  let json: any = null
  try {
    json = text ? JSON.parse(text) : null
  } catch {
    // raw body
  }
  return { status: res.status, json, text, headers: res.headers }
}

const device = { device_name: 'Desktop', device_type: 'desktop' }
const signIn = () => call('POST', '/api/auth/login', { email: DEMO_EMAIL, password: DEMO_PASSWORD, ...device })
const bearer = (token: string) => ({ Authorization: `Bearer ${token}` })

beforeEach(async () => {
  api = await startFixtureServer({ allowedOrigins: ['http://127.0.0.1:5555'] })
})
afterEach(async () => {
  await api.close()
})

describe('sessions', () => {
  it('signs in with a JWT whose exp follows the configured lifetime', async () => {
    api.config.accessTtlSeconds = 130
    const { status, json } = await signIn()
    expect(status).toBe(200)
    const claims = JSON.parse(Buffer.from(json.access_token.split('.')[1], 'base64url').toString())
    expect(claims.exp - claims.iat).toBe(130)
    expect(json.user).toMatchObject({ email: DEMO_EMAIL, display_name: 'Demo User' })
    expect(json.user.password_hash).toBeUndefined()
    expect((await call('GET', '/api/auth/me', undefined, bearer(json.access_token))).json.email).toBe(DEMO_EMAIL)
  })

  it('rotates refresh tokens and ends the session when an old one comes back', async () => {
    const first = (await signIn()).json
    const renewed = await call('POST', '/api/auth/refresh', { refresh_token: first.refresh_token, ...device })
    expect(renewed.status).toBe(200)
    expect(renewed.json.refresh_token).not.toBe(first.refresh_token)

    const replay = await call('POST', '/api/auth/refresh', { refresh_token: first.refresh_token, ...device })
    expect(replay).toMatchObject({ status: 401, json: { error: 'Refresh token already used' } })
    // The leak ended the session: the newest tokens are dead too.
    expect((await call('POST', '/api/auth/refresh', { refresh_token: renewed.json.refresh_token, ...device })).status).toBe(401)
    expect((await call('GET', '/api/auth/me', undefined, bearer(renewed.json.access_token))).status).toBe(401)
  })

  it.each([
    ['no token', {}],
    ['a tampered token', 'tamper'],
    ['an expired token', 'expired'],
  ])('refuses a bearer route with %s', async (_, kind) => {
    if (kind === 'expired') api.config.accessTtlSeconds = -1
    const token: string = (await signIn()).json.access_token
    const headers = kind === 'tamper' ? bearer(token.slice(0, -2) + 'xx') : typeof kind === 'string' ? bearer(token) : {}
    expect(await call('GET', '/api/auth/me', undefined, headers)).toMatchObject({
      status: 401,
      json: { error: 'Invalid or expired access token' },
    })
  })
})

describe('registration and password reset', () => {
  it('uses an invite code up, once', async () => {
    api.seed((data) => createInvitation(data, 'FRESH-CODE'))
    const register = (email: string) =>
      call('POST', '/api/auth/register', { email, password: 'secret1', invite_code: 'FRESH-CODE', ...device })
    expect((await call('GET', '/api/invitations/validate?code=FRESH-CODE')).json).toEqual({ valid: true })
    const created = await register('new@quorin.test')
    expect(created.status).toBe(201)
    expect(created.json.user).toMatchObject({ email: 'new@quorin.test', display_name: null, email_verified_at: null })
    expect((await call('GET', '/api/invitations/validate?code=FRESH-CODE')).json).toEqual({ valid: false })
    expect(await register('other@quorin.test')).toMatchObject({
      status: 400,
      json: { error: 'Invalid or already used invite code' },
    })
  })

  it('answers a reset request alike for known and unknown addresses, and mails only the known', async () => {
    const unknown = await call('POST', '/api/auth/forgot-password', { email: 'nobody@quorin.test' })
    const known = await call('POST', '/api/auth/forgot-password', { email: DEMO_EMAIL })
    expect(unknown.json).toEqual(known.json)
    expect(api.data.outbox.filter((m: { kind: string }) => m.kind === 'reset-password')).toHaveLength(1)

    const session = (await signIn()).json
    const token = api.data.outbox.at(-1).token
    expect((await call('POST', '/api/auth/reset-password', { token, new_password: 'changed1' })).status).toBe(200)
    expect((await signIn()).status).toBe(401)
    expect((await call('POST', '/api/auth/refresh', { refresh_token: session.refresh_token, ...device })).status).toBe(401)
    expect((await call('POST', '/api/auth/reset-password', { token, new_password: 'again12' })).json).toEqual({
      error: 'Invalid or expired reset token',
    })
  })
})

describe('fault switches', () => {
  it('answers a given status for the next N requests under a path prefix', async () => {
    api.setFault({ pathPrefix: '/api/auth/refresh', status: 503, count: 2 })
    expect((await call('GET', '/api/health')).status).toBe(200)
    const statuses = []
    for (let i = 0; i < 3; i++) statuses.push((await call('POST', '/api/auth/refresh', { refresh_token: 'x' })).status)
    expect(statuses).toEqual([503, 503, 401])
  })

  it('refuses only every Nth matching request, other methods and preflights passing', async () => {
    api.setFault({ method: 'POST', pathPrefix: '/api/auth/refresh', status: 503, every: 3 })
    const statuses = []
    for (let i = 0; i < 7; i++) {
      if (i === 1) statuses.push((await call('OPTIONS', '/api/auth/refresh', undefined, { Origin: 'quorin://app', 'Access-Control-Request-Method': 'POST' })).status)
      statuses.push((await call('POST', '/api/auth/refresh', { refresh_token: 'x' })).status)
    }
    statuses.push((await call('GET', '/api/auth/refresh')).status)
    expect(statuses).toEqual([401, 204, 401, 503, 401, 401, 503, 401, 404])
  })

  it('closes connections while down, and serves raw bodies that are not JSON', async () => {
    api.setFault({ down: true, count: 1 })
    await expect(fetch(api.url + '/api/health')).rejects.toThrow()
    api.setFault({ pathPrefix: '/api/auth/login', body: '{"access_tok', contentType: 'application/json' })
    const truncated = await signIn()
    expect(truncated).toMatchObject({ status: 200, json: null, text: '{"access_tok' })
  })

  it('holds requests until released, and never carries out one whose client went away', async () => {
    const { access_token } = (await signIn()).json
    api.setFault({ method: 'PUT', pathPrefix: '/api/auth/profile', hold: true })
    const abandoned = new AbortController()
    const gone = fetch(api.url + '/api/auth/profile', {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json', ...bearer(access_token) },
      body: JSON.stringify({ display_name: 'Gone' }),
      signal: abandoned.signal,
    }).catch(() => 'aborted')
    await api.whenHeld(1)
    abandoned.abort()
    expect(await gone).toBe('aborted')
    await api.idle()
    expect(api.held).toBe(0)
    const kept = call('PUT', '/api/auth/profile', { display_name: 'Kept' }, bearer(access_token))
    await api.whenHeld(1)
    expect((await call('GET', '/api/auth/me', undefined, bearer(access_token))).json.display_name).toBe('Demo User')
    api.release()
    expect((await kept).json.display_name).toBe('Kept')
    expect(api.requests.filter((r: { method: string }) => r.method === 'PUT').map((r: { body: unknown }) => r.body)).toEqual([{ display_name: 'Kept' }])
  })
})

describe('CORS', () => {
  it('admits the application origins only, preflights included', async () => {
    const preflight = (origin: string) =>
      fetch(api.url + '/api/auth/login', {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type' },
      })
    for (const origin of ['quorin://app', 'http://127.0.0.1:5555']) {
      const res = await preflight(origin)
      expect(res.status).toBe(204)
      expect(res.headers.get('access-control-allow-origin')).toBe(origin)
      expect(res.headers.get('access-control-allow-headers')).toBe('content-type')
    }
    expect((await preflight('http://elsewhere.test')).headers.get('access-control-allow-origin')).toBeNull()
    const error = await call('GET', '/api/auth/me', undefined, { Origin: 'quorin://app' })
    expect(error.headers.get('access-control-allow-origin')).toBe('quorin://app')
  })

  it('keeps the control endpoints off unless asked for', async () => {
    expect((await call('POST', '/__control/reset')).status).toBe(404)
  })
})

describe('control endpoints', () => {
  it('inject faults, change token lifetimes and start over, for a server in another process', async () => {
    await api.close()
    api = await startFixtureServer({ control: true })
    expect((await call('POST', '/__control/faults', { pathPrefix: '/api/health', status: 503, count: 1 })).status).toBe(201)
    expect((await call('GET', '/api/health')).status).toBe(503)
    expect((await call('GET', '/api/health')).status).toBe(200)

    await call('PUT', '/__control/config', { accessTtlSeconds: 5 })
    const { access_token } = (await signIn()).json
    const claims = JSON.parse(Buffer.from(access_token.split('.')[1], 'base64url').toString())
    expect(claims.exp - claims.iat).toBe(5)

    await call('POST', '/api/auth/forgot-password', { email: DEMO_EMAIL })
    const state = (await call('GET', '/__control/state')).json
    expect(state.secret).toBeUndefined()
    expect(state.outbox).toHaveLength(1)
    await call('POST', '/__control/reset')
    expect((await call('GET', '/__control/state')).json.outbox).toEqual([])
  })
})

describe('persistence', () => {
  it('keeps accounts and sessions across a restart', async () => {
    const file = join(mkdtempSync(join(tmpdir(), 'fixture-')), 'data.json')
    await api.close()
    api = await startFixtureServer({ dataFile: file })
    await call('POST', '/api/auth/register', {
      email: 'kept@quorin.test',
      password: 'secret1',
      invite_code: 'WELCOME-QUORIN',
      ...device,
    })
    const { refresh_token } = (await call('POST', '/api/auth/login', { email: 'kept@quorin.test', password: 'secret1' })).json
    await api.close()

    api = await startFixtureServer({ dataFile: file })
    const renewed = await call('POST', '/api/auth/refresh', { refresh_token, ...device })
    expect(renewed.status).toBe(200)
    expect((await call('GET', '/api/auth/me', undefined, bearer(renewed.json.access_token))).json.email).toBe('kept@quorin.test')
  })

  it('refuses to start over a data file that does not parse, and leaves it alone', async () => {
    const file = join(mkdtempSync(join(tmpdir(), 'fixture-')), 'data.json')
    writeFileSync(file, '{"users": [')
    await expect(startFixtureServer({ dataFile: file })).rejects.toThrow(SyntaxError)
    expect(readFileSync(file, 'utf8')).toBe('{"users": [')
  })
})
