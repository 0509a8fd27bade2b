import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, DEMO_PASSWORD } from './routes/auth.mjs'
import { startFixtureServer } from './server.mjs'

let api: Awaited<ReturnType<typeof startFixtureServer>>

async function call(method: string, path: string, token?: string, body?: unknown) {
  const res = await fetch(api.url + path, {
    method,
    headers: { ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}), ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await res.text()
  return { status: res.status, json: text ? JSON.parse(text) : null }
}

const signIn = async (email = DEMO_EMAIL, password = DEMO_PASSWORD, device_name = 'Desktop') =>
  (await call('POST', '/api/auth/login', undefined, { email, password, device_name, device_type: 'desktop' })).json.access_token as string

beforeEach(async () => {
  api = await startFixtureServer()
})
afterEach(async () => {
  await api.close()
})

describe('account records', () => {
  it('keeps devices, one invitation and API keys per user, each out of reach of another user', async () => {
    const demo = await signIn()
    const invite = await call('POST', '/api/invitations/user/', demo)
    expect(invite.status).toBe(201)
    expect(invite.json.invitation).toMatchObject({ status: 'pending', used_at: null })
    expect((await call('POST', '/api/invitations/user/', demo)).status).toBe(409)

    const registered = await call('POST', '/api/auth/register', undefined, {
      email: 'other@quorin.test',
      password: 'other123',
      invite_code: invite.json.invitation.invite_code,
    })
    expect(registered.status).toBe(201)
    const other = registered.json.access_token as string
    expect((await call('GET', '/api/invitations/user/me', demo)).json.invitation.status).toBe('used')
    expect((await call('GET', '/api/invitations/user/me', other)).status).toBe(404)

    const key = await call('POST', '/api/keys', demo, { name: ' CLI ', expires_in_days: 30 })
    expect(key.json.key).toMatch(/^qrn_/)
    expect(key.json.key_prefix).toBe(key.json.key.slice(0, 12))
    expect(Date.parse(key.json.expires_at) - Date.now()).toBeGreaterThan(29 * 86_400_000)
    const { key: _full, ...listed } = key.json
    expect(listed.name).toBe('CLI')
    expect((await call('GET', '/api/keys', demo)).json).toEqual([listed])
    expect((await call('DELETE', `/api/keys/${key.json.id}`, other)).status).toBe(404)
    for (const bad of [{ name: '' }, { name: 'x', expires_in_days: 0 }, { name: 'x', expires_in_days: 1.5 }, { name: 'x'.repeat(101) }]) {
      expect((await call('POST', '/api/keys', demo, bad)).status, JSON.stringify(bad)).toBe(400)
    }

    const devices = (await call('GET', '/api/account/devices', demo)).json
    expect(devices.filter((d: { is_current: boolean }) => d.is_current)).toHaveLength(1)
    expect((await call('DELETE', `/api/account/devices/${devices[0].id}`, other)).status).toBe(404)
  })

  it('ends the sessions of a revoked device and refuses a revoked invite code', async () => {
    const desktop = await signIn()
    const laptop = await signIn(DEMO_EMAIL, DEMO_PASSWORD, 'Laptop')
    const listed = (await call('GET', '/api/account/devices', desktop)).json
    const other = listed.find((d: { device_name: string }) => d.device_name === 'Laptop')
    expect(other.is_current).toBe(false)
    expect((await call('DELETE', `/api/account/devices/${other.id}`, desktop)).status).toBe(204)
    expect((await call('GET', '/api/keys', laptop)).status).toBe(401)
    expect((await call('GET', '/api/account/devices', desktop)).json).toHaveLength(1)

    const invite = (await call('POST', '/api/invitations/user/', desktop)).json.invitation
    api.seed((data: { invitations: { code: string; revoked_at?: string }[] }) => {
      data.invitations.find((i) => i.code === invite.invite_code)!.revoked_at = new Date().toISOString()
    })
    expect((await call('GET', '/api/invitations/user/me', desktop)).json.invitation.status).toBe('revoked')
    expect((await call('GET', `/api/invitations/validate?code=${invite.invite_code}`)).json).toEqual({ valid: false })
  })
})
