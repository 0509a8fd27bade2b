import type { Browser } from 'playwright-core'
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest'
import { DEMO_EMAIL, launchBrowser, openPage, screenshot, signIn, startServers, type OpenedPage, type Servers } from './harness'

let browser: Browser
let servers: Servers
let opened: OpenedPage | null = null

beforeAll(async () => {
  ;[browser, servers] = await Promise.all([launchBrowser(), startServers()])
})
afterAll(async () => {
  await browser?.close()
  await servers?.close()
})
afterEach(async () => {
  await opened?.context.close()
  opened = null
  servers.api.reset()
})

it('signs the demo user in and keeps the tokens in the credential store', async () => {
  opened = await openPage(browser, servers)
  const { page, shell } = opened
  expect(await page.getByRole('heading', { name: 'Sign In' }).isVisible()).toBe(true)
  await screenshot(page, 'sign-in')
  await signIn(page)
  const login = servers.api.requests.find((r: { path: string }) => r.path === '/api/auth/login')
  expect(login).toMatchObject({ status: 200, authorization: null, origin: servers.app })
  expect(login.body).toEqual({ email: DEMO_EMAIL, password: 'demo1234', device_name: 'Desktop', device_type: 'desktop' })
  expect(shell!.credentials.get('access_token')).toMatch(/^ey/)
  expect(shell!.credentials.get('refresh_token')).toBeTruthy()
  expect(JSON.parse((await page.evaluate(() => localStorage.getItem('user')))!)).toMatchObject({ email: DEMO_EMAIL })
  expect(opened.errors).toEqual([])
})
