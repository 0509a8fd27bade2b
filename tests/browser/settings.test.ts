import { describe, expect, it } from 'vitest'
import { findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { browserSuite, DEMO_EMAIL, DEMO_PASSWORD, eventually, FakeShell, screenshot, signIn } from './harness'
import { chooseTab, openSettings, register, signInElsewhere } from './settingsSupport'
import { storedEntry } from './storedData'
import { seed, sent } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

describe('server connection', () => {
  it('refuses an address without a network origin, and keeps the sign-in for the same server written with extras', async () => {
    const { page } = await openSettings(suite)
    const field = page.getByLabel('Server URL')
    for (const bad of ['notes.example.com', 'mailto:someone@example.com', 'file:///etc/passwd']) {
      await field.fill(bad)
      await page.getByRole('button', { name: 'Save', exact: true }).click()
      await page.getByText('Invalid URL format').waitFor()
      expect(await page.evaluate(() => localStorage.getItem('server_url'))).toBe(api().url)
    }
    // The same server written with extras is no switch: stored as its origin, nobody signed out.
    await field.fill(api().url.replace('http://', 'http://user:secret@') + '/some/path?x=1')
    await page.getByRole('button', { name: 'Save', exact: true }).click()
    await page.getByText('Server URL updated. Restart the app to apply.').waitFor()
    expect(await field.inputValue()).toBe(api().url)
    expect(await page.evaluate(() => localStorage.getItem('server_url'))).toBe(api().url)
    await screenshot(page, 'settings-general')
  })

  it('signs out of the old server before another address is stored: no old token reaches it, and a queued change waits for the old account', async () => {
    const other = await startFixtureServer({ port: 0, allowedOrigins: [suite.servers.app] })
    try {
      const note = seed(api()).note({ title: 'Left behind', content: '<p>base</p>' })
      const { page } = await openSettings(suite)
      // A change the old server never took: queued for the demo account.
      await page.goto(`${suite.servers.app}/notes/${note.id}`)
      api().setFault({ method: 'PUT', pathPrefix: `/api/notes/${note.id}`, down: true })
      await page.locator('.note-content .tiptap').click()
      await page.keyboard.press('Control+End')
      await page.keyboard.type(' unsent')
      await eventually(async () => JSON.stringify(await storedEntry(page, 'quorin_offline_mutations')).includes(note.id))
      await page.getByRole('button', { name: 'Settings', exact: true }).click()
      // A request in flight when the address changes, refused late: its renewal must not follow the address.
      api().setFault({ pathPrefix: '/api/keys', delayMs: 1500, status: 401, count: 1 })
      await chooseTab(page, 'Data')
      await chooseTab(page, 'General')

      const field = page.getByLabel('Server URL')
      await field.fill(other.url)
      await page.getByRole('button', { name: 'Save', exact: true }).click()
      const question = page.getByRole('alertdialog')
      await question.getByText(`Saving ${other.url} signs you out of ${api().url}.`, { exact: false }).waitFor()
      await question.getByRole('button', { name: 'Cancel' }).click()
      expect(await page.evaluate(() => localStorage.getItem('server_url'))).toBe(api().url)

      await page.getByRole('button', { name: 'Save', exact: true }).click()
      await page.getByRole('alertdialog').getByRole('button', { name: 'Sign Out and Save' }).click()
      await page.waitForURL((url) => url.pathname === '/login')
      expect(await page.evaluate(() => localStorage.getItem('server_url'))).toBe(other.url)
      expect(await page.getByLabel('Server URL').inputValue()).toBe(other.url)

      // Signed in at the new server, then back at the old one.
      await signIn(page)
      await page.getByRole('button', { name: 'Settings', exact: true }).click()
      await chooseTab(page, 'Data')
      await eventually(() => sent(other, 'GET', '/api/keys').length > 0)
      await api().idle()
      api().clearFaults()
      const oldTokens = new Set(api().requests.map((r: { authorization: string | null }) => r.authorization).filter(Boolean))
      expect(other.requests.filter((r: { authorization: string | null }) => oldTokens.has(r.authorization))).toEqual([])
      expect(sent(other, 'POST', '/api/auth/refresh')).toEqual([])
      expect(other.data.notes.some((n: { content: string }) => n.content.includes('unsent'))).toBe(false)

      await chooseTab(page, 'General')
      await page.getByLabel('Server URL').fill(api().url)
      await page.getByRole('button', { name: 'Save', exact: true }).click()
      await page.getByRole('alertdialog').getByRole('button', { name: 'Sign Out and Save' }).click()
      await page.waitForURL((url) => url.pathname === '/login')
      await signIn(page)
      await eventually(() => (api().data.notes as { id: string; content: string }[]).find((n) => n.id === note.id)!.content === '<p>base unsent</p>')
    } finally {
      await other.close()
    }
  })
})

describe('two servers that give the same user id', () => {
  /** Makes the demo user of `data` carry `id`, as on a copy of the other server. */
  function giveDemoUser(data: Record<string, unknown>, id: string): void {
    const was = findUserByEmail(data, DEMO_EMAIL).id
    const walk = (value: unknown): unknown => {
      if (value === was) return id
      if (Array.isArray(value)) return value.map(walk)
      if (typeof value === 'object' && value !== null) return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, walk(v)]))
      return value
    }
    for (const [key, value] of Object.entries(data)) data[key] = walk(value)
  }

  it("keep a change made on the first server away from the second, and send it to the first on the user's return", async () => {
    const other = await startFixtureServer({ port: 0, allowedOrigins: [suite.servers.app] })
    try {
      const note = seed(api()).note({ title: 'Left behind', content: '<p>base</p>' })
      const record = (api().data.notes as { id: string }[]).find((n) => n.id === note.id)
      // The second server is a copy of the first: the same user id, the same note.
      other.seed((data: Record<string, unknown> & { notes: unknown[] }) => {
        giveDemoUser(data, findUserByEmail(api().data, DEMO_EMAIL).id)
        data.notes.push(structuredClone(record))
      })
      const noteOn = (server: typeof other) => (server.data.notes as { id: string; content: string }[]).find((n) => n.id === note.id)!.content

      const { page } = await openSettings(suite)
      await page.goto(`${suite.servers.app}/notes/${note.id}`)
      api().setFault({ method: 'PUT', pathPrefix: `/api/notes/${note.id}`, down: true })
      const editor = page.locator('.note-content .tiptap')
      await editor.click()
      await page.keyboard.press('Control+End')
      await page.keyboard.type(' unsent')
      await eventually(async () => JSON.stringify(await storedEntry(page, 'quorin_offline_mutations')).includes(note.id))

      const switchTo = async (url: string) => {
        await page.getByRole('button', { name: 'Settings', exact: true }).click()
        await chooseTab(page, 'General')
        await page.getByLabel('Server URL').fill(url)
        await page.getByRole('button', { name: 'Save', exact: true }).click()
        await page.getByRole('alertdialog').getByRole('button', { name: 'Sign Out and Save' }).click()
        await page.waitForURL((u) => u.pathname === '/login')
        await signIn(page)
      }
      await switchTo(other.url)
      // The second server's note shows as that server has it; the change is not sent there.
      await page.goto(`${suite.servers.app}/notes/${note.id}`)
      await expect.poll(() => editor.textContent()).toBe('base')
      await other.idle()
      expect(sent(other, 'PUT', new RegExp(`^/api/notes/${note.id}$`))).toEqual([])
      expect(noteOn(other)).toBe('<p>base</p>')

      api().clearFaults()
      await switchTo(api().url)
      await eventually(() => noteOn(api()) === '<p>base unsent</p>')
      expect(noteOn(other)).toBe('<p>base</p>')
    } finally {
      await other.close()
    }
  })
})

describe('desktop options', () => {
  /** A shell with a shortcut and the start-up switches; `refuse` makes the named commands fail. */
  function desktopShell(refuse: Set<string>) {
    const shell = new FakeShell()
    const state = { shortcut: 'Alt+Q', autostart: false, minimized: false }
    const guarded = (cmd: string, fn: (args: Record<string, unknown>) => unknown) =>
      shell.on(cmd, (args) => {
        if (refuse.has(cmd)) throw new Error(`Invalid shortcut format: refused by the test (${cmd})`)
        return fn(args)
      })
    guarded('get_quick_note_shortcut', () => state.shortcut)
    guarded('set_quick_note_shortcut', ({ shortcut }) => void (state.shortcut = String(shortcut)))
    guarded('autostart.is_enabled', () => state.autostart)
    guarded('autostart.enable', () => void (state.autostart = true))
    guarded('autostart.disable', () => void (state.autostart = false))
    guarded('get_start_minimized', () => state.minimized)
    guarded('set_start_minimized', ({ enabled }) => void (state.minimized = Boolean(enabled)))
    return { shell, state }
  }

  it('records a shortcut, keeps the old one when the shell refuses, and flips a failed switch back', async () => {
    const refuse = new Set<string>()
    const { shell, state } = desktopShell(refuse)
    const { page } = await openSettings(suite, { shell })
    const field = page.locator('.shortcut-input')
    await expect.poll(() => field.inputValue()).toBe('Alt+Q')

    await field.click()
    await page.keyboard.down('Control')
    await expect.poll(() => field.inputValue()).toBe('Ctrl+...')
    await page.keyboard.press('k')
    await page.keyboard.up('Control')
    await page.getByText('Shortcut updated to Ctrl+K').waitFor()
    expect(state.shortcut).toBe('Ctrl+K')

    refuse.add('set_quick_note_shortcut')
    await field.click()
    await page.keyboard.press('Control+Shift+ArrowUp')
    await page.getByText('Failed to register shortcut: Invalid shortcut format: refused by the test').waitFor()
    expect(shell.calls.filter((c) => c.cmd === 'set_quick_note_shortcut').pop()!.args).toEqual({ shortcut: 'Ctrl+Shift+Up' })
    await expect.poll(() => field.inputValue()).toBe('Ctrl+K')

    const runAtStartup = page.getByRole('switch', { name: 'Run at Startup' })
    // Where the switch is in its section (the page may scroll meanwhile).
    const inSection = () => runAtStartup.evaluate((el) => el.getBoundingClientRect().top - el.closest('section')!.getBoundingClientRect().top)
    const before = await inSection()
    await runAtStartup.check({ force: true })
    await page.getByText('Quorin will start automatically on login').waitFor()
    // The message moves no control from under the pointer.
    expect(await inSection()).toBe(before)
    await page.getByRole('switch', { name: 'Start Minimized' }).check({ force: true })
    await page.getByText('Quorin will start minimized to system tray').waitFor()
    expect(state).toMatchObject({ autostart: true, minimized: true })

    refuse.add('autostart.disable')
    await runAtStartup.click({ force: true })
    await page.getByText(/^Failed to update: /).waitFor()
    expect(await runAtStartup.isChecked()).toBe(true)
    expect(state.autostart).toBe(true)

    refuse.delete('autostart.disable')
    await runAtStartup.uncheck({ force: true })
    await page.getByText('Automatic startup disabled').waitFor()
    expect(state).toMatchObject({ autostart: false, minimized: false })
    expect(await page.getByRole('switch', { name: 'Start Minimized' }).count()).toBe(0)
  })
})

describe('look', () => {
  it('fits a narrow window in the light theme, every tab drawn', async () => {
    const opened = await suite.open({ colorScheme: 'light' })
    await signIn(opened.page)
    await opened.page.setViewportSize({ width: 600, height: 900 })
    await opened.page.goto(suite.servers.app + '/settings')
    const { page } = opened
    await page.getByRole('heading', { name: 'Settings' }).waitFor()
    const padding = (selector: string) => page.locator(selector).first().evaluate((el) => getComputedStyle(el).paddingLeft)
    expect(await padding('.settings-page')).toBe('16px')
    expect(await padding('.settings-card')).toBe('20px')
    for (const tab of ['General', 'Account', 'Data', 'Danger Zone'] as const) {
      await chooseTab(page, tab)
      const width = await page.evaluate(() => document.documentElement.scrollWidth)
      expect(width, tab).toBeLessThanOrEqual(600)
      await screenshot(page, `settings-light-narrow-${tab.replace(' ', '-').toLowerCase()}`)
    }
  })
})

describe('account forms', () => {
  it('changes the password, refusing a mismatch first, and signs in with the new one', async () => {
    const { page } = await openSettings(suite)
    await chooseTab(page, 'Account')
    await page.getByPlaceholder('Enter current password').fill(DEMO_PASSWORD)
    await page.getByPlaceholder('At least 6 characters').fill('abc')
    await page.getByPlaceholder('Repeat new password').fill('abcd')
    await page.getByRole('button', { name: 'Update Password' }).click()
    await page.getByText('New passwords do not match').waitFor()
    expect(sent(api(), 'PUT', '/api/auth/password')).toEqual([])

    await page.getByPlaceholder('At least 6 characters').fill('better6')
    await page.getByPlaceholder('Repeat new password').fill('better6')
    await page.getByRole('button', { name: 'Update Password' }).click()
    await page.getByText('Password updated successfully').waitFor()
    expect(await page.getByPlaceholder('Enter current password').inputValue()).toBe('')
    await screenshot(page, 'settings-account')

    await chooseTab(page, 'Danger Zone')
    await page.getByRole('button', { name: 'Sign Out' }).click()
    await page.waitForURL((url) => url.pathname === '/login')
    await signIn(page, DEMO_EMAIL, 'better6')
  })

  it('generates the one invite code, which registers a second account and then shows as used', async () => {
    const { page } = await openSettings(suite)
    await chooseTab(page, 'Account')
    await page.getByRole('button', { name: 'Generate Invite Code' }).click()
    const code = (await page.locator('.invite-box').first().textContent())!.trim()
    expect(code).toMatch(/^QRN-/)
    await page.locator('.invite-badge', { hasText: 'pending' }).waitFor()
    expect(await page.getByText('Share Link').count()).toBe(1)

    const second = await register(api(), 'friend@quorin.test', 'friend123', code)
    expect(second.status).toBe(201)
    expect((await register(api(), 'third@quorin.test', 'third123', code)).status).toBe(400)

    await chooseTab(page, 'General')
    await page.reload()
    await chooseTab(page, 'Account')
    await page.locator('.invite-badge', { hasText: 'used' }).waitFor()
    await page.getByText('Used', { exact: true }).waitFor()
    expect(await page.getByText(code).count()).toBe(0)
  })

  it('deletes the account after the password check and ends the sign-in', async () => {
    await register(api(), 'leaving@quorin.test', 'leaving1')
    const { page } = await openSettings(suite, { email: 'leaving@quorin.test', password: 'leaving1' })
    await chooseTab(page, 'Danger Zone')
    await page.getByRole('button', { name: 'Delete My Account' }).click()
    await page.getByPlaceholder('Enter your password').fill('wrong-password')
    await page.getByRole('button', { name: 'Confirm Delete' }).click()
    await page.getByText('Incorrect password').waitFor()
    await page.getByPlaceholder('Enter your password').fill('leaving1')
    await page.getByRole('button', { name: 'Confirm Delete' }).click()
    await page.getByText('Account deleted. Redirecting...').waitFor()
    await page.waitForURL((url) => url.pathname === '/login')
    expect(api().data.users.some((u: { email: string }) => u.email === 'leaving@quorin.test')).toBe(false)
  })
})

describe('data tab', () => {
  it('lists the devices with this one marked and revokes another, ending its session', async () => {
    const phone = await signInElsewhere(api(), 'Pixel', 'mobile')
    const { page } = await openSettings(suite)
    await chooseTab(page, 'Data')
    const rows = page.locator('.device-row')
    await rows.nth(1).waitFor()
    await expect.poll(() => rows.count()).toBe(2)
    const current = rows.filter({ hasText: 'This device' })
    expect(await current.getByText('Desktop').count()).toBe(1)
    expect(await current.getByRole('button', { name: 'Revoke' }).count()).toBe(0)
    const other = rows.filter({ hasText: 'Pixel' })
    expect(await other.locator('.pi-mobile').count()).toBe(1)
    await other.getByText(/Last active (just now|\dm ago)/).waitFor()
    await screenshot(page, 'settings-data')

    await other.getByRole('button', { name: 'Revoke' }).click()
    await other.waitFor({ state: 'detached' })
    const refreshed = await fetch(api().url + '/api/auth/refresh', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh_token: phone.body.refresh_token }),
    })
    expect(refreshed.status).toBe(401)
  })

  it('shows a new API key once, until Dismiss, and revokes it through the dialog', async () => {
    const { page } = await openSettings(suite)
    await chooseTab(page, 'Data')
    await page.getByText('No API keys yet.').waitFor()
    await page.getByPlaceholder('Key name (e.g. Claude Desktop, VS Code)').fill('  Editor  ')
    await page.getByLabel('Key expiry').selectOption({ label: 'Expires in 30 days' })
    await page.getByRole('button', { name: 'Generate' }).click()
    await page.getByText("API key created — copy it now, it won't be shown again!").waitFor()
    const key = (await page.locator('.new-key-value').textContent())!.trim()
    expect(key).toMatch(/^qrn_/)
    expect(sent(api(), 'POST', '/api/keys')[0].body).toEqual({ name: 'Editor', expires_in_days: 30 })
    const row = page.locator('.key-row', { hasText: 'Editor' })
    await row.getByText(`${key.slice(0, 12)}...`).waitFor()
    await row.getByText('Expires in 30d').waitFor()

    await page.getByRole('button', { name: 'Dismiss' }).click()
    await expect.poll(() => page.getByText(key).count()).toBe(0)

    await row.getByRole('button', { name: 'Revoke' }).click()
    const dialog = page.getByRole('dialog')
    await dialog.getByText('Revoke API key "Editor"? Any integration using this key will stop working.').waitFor()
    await screenshot(page, 'settings-revoke-key')
    await dialog.getByRole('button', { name: 'Revoke' }).click()
    await page.getByText('API key "Editor" revoked').waitFor()
    await page.getByText('No API keys yet.').waitFor()
    expect(api().data.apiKeys).toEqual([])
  })
})
