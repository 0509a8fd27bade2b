import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { DEFAULT_SERVER_ORIGIN } from '@/core/buildConfig'
import { removeToken, writeToken } from '@/core/credentials/tokenStorage'
import { createAppRouter } from '@/app/routes'
import LoginPage from './LoginPage.vue'

type Handler = (url: URL, init: RequestInit) => Response | Promise<Response>
let routes: Record<string, Handler>
const fetchMock = vi.fn(async (input: string, init: RequestInit = {}) => {
  const url = new URL(input)
  const handler = routes[`${init.method ?? 'GET'} ${url.pathname}`]
  if (!handler) throw new TypeError('Failed to fetch')
  return handler(url, init)
})

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status })
/** The requests sent to a path, as [url, init]. */
const sentTo = (path: string) =>
  fetchMock.mock.calls.filter(([url]) => new URL(url).pathname === path) as [string, RequestInit][]
const USER = { id: 'u1', email: 'ann@quorin.test', display_name: null, email_verified_at: null }

let wrapper: VueWrapper
let router: ReturnType<typeof createAppRouter>

// The workspace's code loads on first use: wait until the navigation to it
// has finished, so no import is still running when the test ends.
async function arrivedAt(path: string): Promise<void> {
  await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe(path), { timeout: 30_000 })
}

// Transforming the workspace's modules is slow on a busy machine; pay for it
// once here rather than inside a test's own time.
beforeAll(() => import('@/workspace/DefaultLayout.vue'), 120_000)

async function open(path = '/login') {
  router = createAppRouter(createMemoryHistory())
  await router.push(path)
  wrapper = mount(LoginPage, { global: { plugins: [createPinia(), router] }, attachTo: document.body })
  await flushPromises()
}

const title = () => wrapper.find('h1').text()
const subtitle = () => wrapper.find('.login-subtitle').text()
const input = (id: string) => wrapper.find<HTMLInputElement>(`#login-${id}`)
const button = (text: string) => wrapper.findAll('button').find((b) => b.text() === text)!
const alertText = () => wrapper.find('[role="alert"]').text()

async function click(text: string) {
  await button(text).trigger('click')
  await flushPromises()
}

async function submit() {
  await wrapper.find('form').trigger('submit')
  await flushPromises()
}

beforeEach(async () => {
  localStorage.clear()
  localStorage.setItem('server_url', 'http://api.test')
  await removeToken('access_token')
  routes = {}
  fetchMock.mockClear()
  vi.stubGlobal('fetch', fetchMock)
})

afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('modes', () => {
  it('walks through the four modes with their texts, keeping what was typed', async () => {
    await open()
    expect([title(), subtitle()]).toEqual(['Sign In', 'Welcome back to Quorin'])
    await input('email').setValue('ann@quorin.test')

    await click('Create one')
    expect([title(), subtitle()]).toEqual(['Create Account', 'Get started with Quorin'])
    expect(wrapper.findAll('label').map((l) => l.text())).toEqual(['Server URL', 'Display Name', 'Invite Code', 'Email', 'Password'])
    expect(wrapper.find('.field-hint').text()).toBe('Required — get one from an existing user')
    expect(input('email').element.value).toBe('ann@quorin.test')
    expect(wrapper.text()).not.toContain('Forgot password?')

    await click('Sign in')
    await click('Forgot password?')
    expect([title(), subtitle()]).toEqual(['Forgot Password', 'Enter your email to receive a reset link'])
    expect(button('Continue with Token').attributes('disabled')).toBeDefined()
    await input('reset-token').setValue('tok-1')
    await click('Continue with Token')
    expect([title(), subtitle()]).toEqual(['Reset Password', 'Enter your new password'])

    await click('Back to Sign In')
    expect(title()).toBe('Sign In')
    expect(input('email').element.value).toBe('ann@quorin.test')
    await click('Forgot password?')
    expect(input('reset-token').element.value).toBe('tok-1')
  })

  it('goes straight on to / when a sign-in is stored', async () => {
    await writeToken('access_token', 'opaque-token')
    await open()
    await arrivedAt('/')
  })
})

describe('invite code', () => {
  it('from the address: opens registration and checks at once, then again 500 ms after the code was filled in', async () => {
    vi.useFakeTimers()
    routes['GET /api/invitations/validate'] = () => json(200, { valid: true })
    await open('/login?invite=JOIN%20ME-1')
    expect(title()).toBe('Create Account')
    expect(input('invite-code').element.value).toBe('JOIN ME-1')
    const checks = () => sentTo('/api/invitations/validate').map(([url]) => url)
    expect(checks()).toEqual(['http://api.test/api/invitations/validate?code=JOIN%20ME-1'])
    await vi.advanceTimersByTimeAsync(500)
    expect(checks()).toHaveLength(2)
    expect(wrapper.find('.invite-status--valid').exists()).toBe(true)
  })

  it('checks nothing and shows no status for a code shorter than 6 characters', async () => {
    vi.useFakeTimers()
    await open()
    await click('Create one')
    await input('invite-code').setValue('ABCDE')
    await vi.advanceTimersByTimeAsync(1000)
    expect(sentTo('/api/invitations/validate')).toHaveLength(0)
    expect(wrapper.find('.invite-status').text()).toBe('')
    expect(wrapper.find('.invite-status').element.children).toHaveLength(0)
    expect(wrapper.find('.field-hint').text()).toBe('Required — get one from an existing user')
  })

  it('lets the check answered last set the status when two overlap, and marks a failed check invalid', async () => {
    vi.useFakeTimers()
    const answers: ((r: Response) => void)[] = []
    routes['GET /api/invitations/validate'] = () => new Promise((resolve) => answers.push(resolve))
    await open()
    await click('Create one')
    await input('invite-code').setValue('FIRST-CODE')
    await vi.advanceTimersByTimeAsync(500)
    await input('invite-code').setValue('SECOND-CODE')
    await vi.advanceTimersByTimeAsync(500)
    expect(answers).toHaveLength(2)
    answers[1](json(200, { valid: true }))
    await flushPromises()
    expect(wrapper.find('.invite-status--valid').exists()).toBe(true)
    answers[0](new Response('<html>', { status: 502 }))
    await flushPromises()
    expect(wrapper.find('.invite-status--invalid').exists()).toBe(true)
    expect(wrapper.find('.field-hint--error').text()).toBe('Invalid or already used invite code')
  })
})

describe('server address', () => {
  it('is stored trimmed and without trailing slashes when the field loses focus', async () => {
    await open()
    await input('server-url').setValue('  http://notes.test:8081///  ')
    await input('server-url').trigger('blur')
    expect(localStorage.getItem('server_url')).toBe('http://notes.test:8081')
    expect(input('server-url').element.value).toBe('http://notes.test:8081')
  })

  it('is stored by the first submission when nothing was stored, the default included', async () => {
    localStorage.clear()
    await open()
    expect(input('server-url').element.value).toBe(DEFAULT_SERVER_ORIGIN)
    await input('email').setValue('ann@quorin.test')
    await input('password').setValue('pw')
    await submit()
    expect(localStorage.getItem('server_url')).toBe(DEFAULT_SERVER_ORIGIN)
  })
})

describe('signing in and registering', () => {
  it.each([
    ['the server error text', () => json(401, { error: 'Invalid email or password' }), 'Invalid email or password'],
    ['the status of a failure without JSON', () => new Response('<html>', { status: 502 }), 'HTTP 502'],
    ['the syntax error of a reply that is not JSON', () => new Response('<!doctype html>', { status: 200 }), 'JSON'],
  ])('shows %s and keeps the fields', async (_, reply, shown) => {
    routes['POST /api/auth/login'] = reply
    await open()
    await input('email').setValue('ann@quorin.test')
    await input('password').setValue('wrong')
    await submit()
    expect(alertText()).toContain(shown)
    expect(input('email').element.value).toBe('ann@quorin.test')
    expect(input('password').element.value).toBe('wrong')
    expect(button('Sign In').attributes('disabled')).toBeUndefined()
    expect(router.currentRoute.value.fullPath).toBe('/login')
  })

  it('shows why a server address that is not a URL cannot be used', async () => {
    await open()
    await input('server-url').setValue('notes server')
    await input('email').setValue('ann@quorin.test')
    await input('password').setValue('pw')
    await submit()
    expect(alertText()).toBe('Invalid server URL: notes server')
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it('registers without display_name when none is typed, whatever the invite status, and goes to /', async () => {
    routes['GET /api/invitations/validate'] = () => json(200, { valid: false })
    routes['POST /api/auth/register'] = () => json(201, { access_token: 'opaque', refresh_token: 'r1', user: USER })
    await open('/login?invite=USED-CODE')
    await input('email').setValue('ann@quorin.test')
    await input('password').setValue('secret1')
    await submit()
    const [[, init]] = sentTo('/api/auth/register')
    expect(JSON.parse(init.body as string)).toEqual({
      email: 'ann@quorin.test',
      password: 'secret1',
      invite_code: 'USED-CODE',
      device_name: 'Desktop',
      device_type: 'desktop',
    })
    await arrivedAt('/')
  })
})

describe('password reset', () => {
  it.each([
    ['a success', () => json(200, {}), 'If an account with that email exists, a password reset link has been sent. Check your inbox.'],
    ['a failure with an error text', () => json(429, { error: 'Too many requests' }), 'Too many requests'],
    ['a failure without JSON', () => new Response('oops', { status: 500 }), 'Failed to send reset email'],
  ])('reports %s of the reset link request', async (_, reply, shown) => {
    routes['POST /api/auth/forgot-password'] = reply
    await open()
    await click('Forgot password?')
    await input('reset-email').setValue('ann@quorin.test')
    await submit()
    expect(alertText()).toBe(shown)
    const [[, init]] = sentTo('/api/auth/forgot-password')
    expect(init.headers).toEqual({ 'Content-Type': 'application/json' })
    expect(init.body).toBe('{"email":"ann@quorin.test"}')
  })

  it.each([
    ['differs from its confirmation', 'secret1', 'secret2', 'Passwords do not match'],
    ['is shorter than 6 characters', 'short', 'short', 'Password must be at least 6 characters'],
  ])('sends nothing when the new password %s', async (_, password, confirmation, shown) => {
    await open()
    await click('Forgot password?')
    await input('reset-token').setValue('tok-1')
    await click('Continue with Token')
    await input('new-password').setValue(password)
    await input('confirm-password').setValue(confirmation)
    await submit()
    expect(alertText()).toBe(shown)
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it('keeps "Reset Password" disabled after a reset, even after going back and taking a new token', async () => {
    routes['POST /api/auth/reset-password'] = () => json(200, {})
    await open()
    await click('Forgot password?')
    await input('reset-token').setValue('tok-1')
    await click('Continue with Token')
    await input('new-password').setValue('secret1')
    await input('confirm-password').setValue('secret1')
    await submit()
    expect(alertText()).toBe('Password reset successfully! You can now sign in.')
    expect(JSON.parse(sentTo('/api/auth/reset-password')[0][1].body as string)).toEqual({ token: 'tok-1', new_password: 'secret1' })

    await click('Back to Sign In')
    await click('Forgot password?')
    await input('reset-token').setValue('tok-2')
    await click('Continue with Token')
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
    expect(button('Reset Password').attributes('disabled')).toBeDefined()
  })
})
