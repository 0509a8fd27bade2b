// Helpers of the settings tests: a signed-in settings page, accounts made
// straight through the fixture server's API, and a stand-in shell whose
// dialogs and files live in the test.
import type { Page } from 'playwright-core'
import { MemoryFileCommands } from '../../web/core/desktop/testing/memoryFileCommands'
import { DEMO_EMAIL, DEMO_PASSWORD, FakeShell, signIn, type BrowserSuite, type FixtureServer, type OpenedPage } from './harness'

export async function openSettings(suite: BrowserSuite, options: { shell?: FakeShell; email?: string; password?: string } = {}): Promise<OpenedPage> {
  const opened = await suite.open({ shell: options.shell })
  await signIn(opened.page, options.email ?? DEMO_EMAIL, options.password ?? DEMO_PASSWORD)
  await opened.page.getByRole('button', { name: 'Settings', exact: true }).click()
  await opened.page.getByRole('heading', { name: 'Settings' }).waitFor()
  return opened
}

export async function chooseTab(page: Page, label: 'General' | 'Account' | 'Data' | 'Danger Zone'): Promise<void> {
  await page.getByRole('tab', { name: label }).click()
}

async function post<T>(api: FixtureServer, path: string, body: unknown, token?: string): Promise<{ status: number; body: T }> {
  const res = await fetch(api.url + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  })
  return { status: res.status, body: (await res.json().catch(() => null)) as T }
}

/** Registers an account with an invite code; gives its sign-in answer. */
export async function register(api: FixtureServer, email: string, password: string, invite_code = 'DEMO-INVITE-2') {
  return post<{ access_token: string; error?: string }>(api, '/api/auth/register', {
    email,
    password,
    invite_code,
    device_name: 'Test',
    device_type: 'desktop',
  })
}

/** Signs in from somewhere else: a second device of the account. */
export function signInElsewhere(api: FixtureServer, device_name: string, device_type: string, email = DEMO_EMAIL, password = DEMO_PASSWORD) {
  return post<{ access_token: string; refresh_token: string }>(api, '/api/auth/login', { email, password, device_name, device_type })
}

/**
 * A shell whose save and open dialogs answer `path`, with the files in
 * `files` as text. Backups go through the piece-wise file commands, as in
 * the program; a file is taken from `files` when it is opened and put back
 * when it is closed.
 */
export function fileShell(files: Map<string, string>, path: { save: string | null; open: string | null }, disk = new MemoryFileCommands()): FakeShell {
  const shell = new FakeShell()
  shell.on('dialog.save', () => path.save)
  shell.on('dialog.open', () => path.open)
  shell.on('fs.write_text_file', ({ path: p, contents }) => void files.set(String(p), String(contents)))
  shell.on('fs.read_text_file', ({ path: p }) => {
    const text = files.get(String(p))
    if (text === undefined) throw new Error(`cannot read ${p}: no such file`)
    return text
  })
  const written = new Map<number, string>()
  shell.on('fs.open', (args) => {
    const p = String(args.path)
    if (args.write !== true && files.has(p) && !disk.files.has(p)) disk.files.set(p, new TextEncoder().encode(files.get(p)))
    const opened = disk.handle('fs.open', args) as { rid: number }
    if (args.write === true) written.set(opened.rid, p)
    return opened
  })
  for (const cmd of ['fs.read', 'fs.write']) shell.on(cmd, (args) => disk.handle(cmd, args))
  shell.on('resources.close', (args) => {
    const answer = disk.handle('resources.close', args)
    const p = written.get(Number(args.rid))
    if (p !== undefined) files.set(p, disk.text(p)!)
    return answer
  })
  return shell
}
