// The browser end-to-end harness: the fixture notes server and a static
// server for dist/ on two loopback ports (so CORS is real), Chromium driven
// by playwright-core, a fresh browser context per page, and helpers to sign
// in, inject faults and take screenshots.
//
// Isolation: `browserSuite` gives every test a fixture server of its own, on
// a port of its own, started before the test and closed after its pages. A
// request that a finished test's page sent late (a loaded machine delays
// them by seconds) can only reach that test's server, which is gone; it never
// lands in the next test's request log or changes its data. The browser and
// the static server are shared by the file's tests.
import { mkdirSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, beforeEach, expect } from 'vitest'
import { DEMO_EMAIL, DEMO_PASSWORD } from '../fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { CHROMIUM_LAUNCH_OPTIONS } from './chromium.mjs'
import { FAKE_SHELL_SCRIPT, FakeShell } from './fakeShell'
import { startStaticServer } from './staticServer.mjs'

export { DEMO_EMAIL, DEMO_PASSWORD, FakeShell }

export type FixtureServer = Awaited<ReturnType<typeof startFixtureServer>>
type FixtureOptions = Parameters<typeof startFixtureServer>[0]

const DIST = fileURLToPath(new URL('../../dist', import.meta.url))
const ARTIFACTS = fileURLToPath(new URL('../../test-artifacts', import.meta.url))

export interface Servers {
  /** The origin that serves the web build. */
  app: string
  /** The fixture notes server. */
  api: FixtureServer
  close(): Promise<void>
}

export async function startServers(options: FixtureOptions = {}): Promise<Servers> {
  const web = await startStaticServer(DIST)
  const api = await startFixtureServer({ ...options, allowedOrigins: [web.origin, ...(options.allowedOrigins ?? [])] })
  return {
    app: web.origin,
    api,
    async close() {
      await Promise.all([web.close(), api.close()])
    },
  }
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
}

export interface OpenOptions {
  /** Path to open; /login when absent. */
  path?: string
  /** The server address stored before the page loads; null stores none. The fixture server when absent. */
  serverUrl?: string | null
  /** The stand-in shell; null runs the page as in a plain browser (tokens in memory only). */
  shell?: FakeShell | null
  /** The colour scheme the system prefers. */
  colorScheme?: 'light' | 'dark'
}

export interface OpenedPage {
  context: BrowserContext
  page: Page
  shell: FakeShell | null
  /** Uncaught exceptions of the page. */
  errors: string[]
  /** What the page wrote to the console as errors (failed loads included). */
  consoleErrors: string[]
}

/** Opens a page in a fresh context (fresh storage). */
export async function openPage(browser: Browser, servers: Servers, options: OpenOptions = {}): Promise<OpenedPage> {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, colorScheme: options.colorScheme ?? 'dark' })
  const shell = options.shell === undefined ? new FakeShell() : options.shell
  if (shell) {
    await context.exposeBinding('__quorinFakeShell', (_source, text: string) => shell.handle(text))
    await context.addInitScript(FAKE_SHELL_SCRIPT)
  }
  const serverUrl = options.serverUrl === undefined ? servers.api.url : options.serverUrl
  if (serverUrl !== null) {
    // Only when nothing is stored yet, so that what a test stores survives reloads.
    await context.addInitScript((url: string) => {
      if (localStorage.getItem('server_url') === null) localStorage.setItem('server_url', url)
    }, serverUrl)
  }
  const page = await context.newPage()
  const errors: string[] = []
  const consoleErrors: string[] = []
  page.on('pageerror', (e) => errors.push(e.message))
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text())
  })
  await page.goto(servers.app + (options.path ?? '/login'))
  return { context, page, shell, errors, consoleErrors }
}

/** Fills in the sign-in form and sends it. */
export async function submitSignIn(page: Page, email = DEMO_EMAIL, password = DEMO_PASSWORD): Promise<void> {
  await page.getByLabel('Email').fill(email)
  await page.getByLabel('Password').fill(password)
  await page.getByRole('button', { name: 'Sign In', exact: true }).click()
}

/** Signs in through the sign-in page and waits until the page has left it. */
export async function signIn(page: Page, email = DEMO_EMAIL, password = DEMO_PASSWORD): Promise<void> {
  await submitSignIn(page, email, password)
  await page.waitForURL((url) => url.pathname === '/')
}

/** The pathname the page shows once it has settled, given time to reach `expected`. */
export async function settledPath(page: Page, expected: string): Promise<string> {
  await page.waitForLoadState('networkidle')
  // A guard's redirect can land after the network went quiet on a loaded machine.
  await page.waitForURL((url) => url.pathname === expected, { timeout: 5_000 }).catch(() => undefined)
  return new URL(page.url()).pathname
}

/** Saves a screenshot as test-artifacts/<name>.png. */
export async function screenshot(page: Page, name: string): Promise<string> {
  mkdirSync(ARTIFACTS, { recursive: true })
  const path = `${ARTIFACTS}/${name}.png`
  await page.screenshot({ path })
  return path
}

/** Polls until `check` holds (or the test's own time-out ends it). */
export async function eventually(check: () => boolean | Promise<boolean>, intervalMs = 50): Promise<void> {
  while (!(await check())) await new Promise((r) => setTimeout(r, intervalMs))
}

export interface BrowserSuite {
  readonly browser: Browser
  readonly servers: Servers
  /** Opens a page in a fresh context; it is closed after the test. */
  open(options?: OpenOptions): Promise<OpenedPage>
}

/**
 * One browser and one static server for a test file, and a fixture server
 * with the demo content for each test (see the top of this file). After
 * every test the pages it opened are closed, having thrown nothing.
 */
export function browserSuite(): BrowserSuite {
  let browser: Browser
  let web: Awaited<ReturnType<typeof startStaticServer>>
  let servers: Servers | null = null
  const pages: OpenedPage[] = []
  beforeAll(async () => {
    ;[browser, web] = await Promise.all([launchBrowser(), startStaticServer(DIST)])
  })
  afterAll(async () => {
    await browser?.close()
    await web?.close()
  })
  beforeEach(async () => {
    const api = await startFixtureServer({ allowedOrigins: [web.origin] })
    servers = { app: web.origin, api, close: () => api.close() }
  })
  afterEach(async () => {
    const opened = pages.splice(0)
    await Promise.all(opened.map((p) => p.context.close()))
    const finished = servers
    servers = null
    finished?.api.dropConnections()
    await finished?.close()
    expect(opened.flatMap((p) => p.errors)).toEqual([])
  })
  return {
    get browser() {
      return browser
    },
    get servers() {
      if (!servers) throw new Error('The fixture server exists only while a test runs.')
      return servers
    },
    async open(options = {}) {
      const opened = await openPage(browser, servers, options)
      pages.push(opened)
      return opened
    },
  }
}
