import { describe, expect, it } from 'vitest'
import {
  DEMO_EMAIL,
  eventually,
  browserSuite,
  screenshot,
  settledPath,
  signIn,
  submitSignIn,
  type OpenOptions,
} from './harness'

const suite = browserSuite()
const open = (options?: OpenOptions) => suite.open(options)
const api = () => suite.servers.api

type Logged = { path: string; status: number }
const renewals = () => api().requests.filter((r: Logged) => r.path === '/api/auth/refresh' && r.status === 200)
const claims = (token: string) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString())

describe('staying signed in', () => {
  it('renews the token before it expires and stays signed in across a reload', async () => {
    // Tokens that live 122 s are renewed 2 s after they are issued.
    api().config.accessTtlSeconds = 122
    const { page, shell } = await open()
    await signIn(page)
    const first = shell!.credentials.get('access_token')!
    await eventually(() => renewals().length >= 1)
    await eventually(() => shell!.credentials.get('access_token') !== first)
    expect(api().requests.find((r: Logged) => r.path === '/api/auth/refresh').authorization).toBeNull()

    await page.reload()
    expect(await settledPath(page, '/')).toBe('/')
    expect(claims(shell!.credentials.get('access_token')!).exp * 1000).toBeGreaterThan(Date.now())
  })

  it('renews a token that expired while the program was closed before the guard lets the page open', async () => {
    const { page, shell } = await open()
    await signIn(page)
    const { sub, sid } = claims(shell!.credentials.get('access_token')!)
    api().config.accessTtlSeconds = -60
    shell!.credentials.set('access_token', api().app.issueAccessToken(api().app.findUser(sub), sid))
    api().config.accessTtlSeconds = 900
    api().clearRequests()
    // A slow renewal: had the guard not waited, the page would show first.
    api().setFault({ pathPrefix: '/api/auth/refresh', delayMs: 1500 })

    await page.goto(suite.servers.app + '/settings')
    await page.locator('.settings-page').waitFor({ state: 'attached' })
    expect(renewals()).toHaveLength(1)
    expect(new URL(page.url()).pathname).toBe('/settings')
    expect(claims(shell!.credentials.get('access_token')!).exp * 1000).toBeGreaterThan(Date.now())
  })

  it('ends the sign-in at the next start once the server refuses the renewal', async () => {
    const { page, shell } = await open()
    await signIn(page)
    api().setFault({ pathPrefix: '/api/auth/refresh', status: 401 })
    const { sub, sid } = claims(shell!.credentials.get('access_token')!)
    api().config.accessTtlSeconds = -60
    shell!.credentials.set('access_token', api().app.issueAccessToken(api().app.findUser(sub), sid))
    await page.reload()
    expect(await settledPath(page, '/login')).toBe('/login')
    expect(shell!.credentials.size).toBe(0)
    expect(await page.evaluate(() => localStorage.getItem('user'))).toBeNull()
  })

  it('keeps the sign-in for the page when the credential store refuses to keep it, without logging the token', async () => {
    const { page, shell, consoleErrors } = await open()
    shell!.refuse.write = true
    await signIn(page)
    expect(consoleErrors.join('\n')).toContain('credential store refused')
    expect(consoleErrors.join('\n')).not.toMatch(/eyJ/)
    const login = api().requests.find((r: Logged) => r.path === '/api/auth/login')
    expect(login.status).toBe(200)
    await page.reload()
    expect(await settledPath(page, '/login')).toBe('/login')
  })
})

describe('bad answers and bad input', () => {
  const loginReply = (body: unknown, contentType = 'application/json') => () =>
    api().setFault({ pathPrefix: '/api/auth/login', status: 200, body, contentType })

  it.each([
    ['an HTML page', loginReply('<!doctype html><html><body>Welcome!</body></html>', 'text/html'), 'is not valid JSON', 'html'],
    ['truncated JSON', loginReply('{"access_token":"eyJhbGciOi'), 'JSON', 'truncated'],
    ['JSON that is no sign-in', loginReply('{"status":"ok"}'), 'Unexpected reply from the server', 'not-auth'],
    ['nothing (the server is down)', () => api().setFault({ down: true }), 'Failed to fetch', 'down'],
  ])('reports a sign-in answered with %s, stores nothing, and works again afterwards', async (_, fault, shown, shot) => {
    const { page, shell } = await open()
    await page.evaluate(() => localStorage.setItem('theme', 'light'))
    fault()
    await submitSignIn(page)
    await page.getByRole('alert').filter({ hasText: shown }).waitFor()
    await screenshot(page, `sign-in-bad-answer-${shot}`)
    expect(shell!.credentials.size).toBe(0)
    expect(await page.evaluate(() => [localStorage.getItem('user'), localStorage.getItem('theme')])).toEqual([null, 'light'])

    api().clearFaults()
    await signIn(page)
  })

  it('reports a server address that is not a URL and sends nothing there', async () => {
    const { page } = await open()
    await page.getByLabel('Server URL').fill('  not a url/ ')
    await page.getByLabel('Email').fill(DEMO_EMAIL)
    await page.getByLabel('Password').fill('demo1234')
    await page.getByRole('button', { name: 'Sign In', exact: true }).click()
    await page.getByRole('alert').getByText('Invalid server URL: not a url').waitFor()
    expect(await page.evaluate(() => localStorage.getItem('server_url'))).toBe('not a url')
    expect(api().requests).toHaveLength(0)

    await page.getByLabel('Server URL').fill(api().url + '/')
    await page.getByRole('button', { name: 'Sign In', exact: true }).click()
    await page.waitForURL((url) => url.pathname === '/')
    expect(await page.evaluate(() => localStorage.getItem('server_url'))).toBe(api().url)
  })

  it('uses an access token whose payload is garbage as it is, without renewing it', async () => {
    const user = { id: 'u-1', email: DEMO_EMAIL, display_name: null, email_verified_at: null }
    api().setFault({
      pathPrefix: '/api/auth/login',
      count: 1,
      body: { access_token: 'head.%%%garbage%%%.sig', refresh_token: 'r-1', user },
    })
    // The server would refuse this token: the main layout's own requests are
    // answered regardless, so that only the start-up's handling of it shows.
    api().setFault({ pathPrefix: '/api/notes', method: 'GET', status: 200, body: [] })
    api().setFault({ pathPrefix: '/api/tags', method: 'GET', status: 200, body: [] })
    const { page, shell } = await open()
    await signIn(page)
    expect(shell!.credentials.get('access_token')).toBe('head.%%%garbage%%%.sig')
    await page.reload()
    expect(await settledPath(page, '/')).toBe('/')
    expect(api().requests.filter((r: Logged) => r.path === '/api/auth/refresh')).toHaveLength(0)
  })
})
