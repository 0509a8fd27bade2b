import { describe, expect, it } from 'vitest'
import { browserSuite, eventually, FakeShell, screenshot, signIn } from './harness'
import { openNote } from './shareSupport'
import { openSignedIn, row, sent, waitForPath } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

describe('connection banners', () => {
  it('works offline, says so, and replays the new note once the server answers again', async () => {
    const { page } = await openSignedIn(suite)
    api().setFault({ down: true })
    await page.getByRole('button', { name: 'New Note', exact: true }).click()
    await waitForPath(page, /^\/notes\/temp_/)
    await page.getByText('You are offline — viewing cached data').waitFor()
    await screenshot(page, 'banner-offline')

    api().clearFaults()
    // The reconnect probe comes every 10 s.
    await page.getByText('Reconnected to server').waitFor({ timeout: 30_000 })
    await screenshot(page, 'banner-reconnected')
    expect(sent(api(), 'POST', '/api/notes').map((r) => r.status)).toEqual([201])
    await page.getByText('Reconnected to server').waitFor({ state: 'detached' })
    expect(await page.locator('.banner').count()).toBe(0)
  })

  it('comes over the top of the page without moving it, and goes when closed until the connection is back', async () => {
    const { page } = await openNote(suite, { title: 'Steady' })
    const title = page.getByLabel('Title')
    const titleBox = await title.boundingBox()
    api().setFault({ down: true })
    await page.getByRole('button', { name: 'Sync' }).click()
    const banner = page.locator('.banner-offline')
    await banner.waitFor()
    await screenshot(page, 'banner-over-note')
    // What was under the pointer is still there: a click lands where it was aimed.
    expect(await title.boundingBox()).toEqual(titleBox)

    await banner.getByRole('button', { name: 'Dismiss' }).click()
    await banner.waitFor({ state: 'detached' })
    // The controls it lay over take clicks again.
    const pin = page.getByRole('button', { name: 'Pin' })
    expect(await pin.evaluate((el) => {
      const r = el.getBoundingClientRect()
      return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))
    })).toBe(true)

    // Closed only until the connection is back: the reconnection is said.
    api().clearFaults()
    await page.getByText('Reconnected to server').waitFor({ timeout: 30_000 })
  })
})

describe('update banner', () => {
  function updatingShell() {
    const shell = new FakeShell()
    let page: Parameters<typeof screenshot>[0]
    let finish!: () => void
    const finished = new Promise<void>((resolve) => (finish = resolve))
    shell.on('updater.check', () => ({ rid: 1, version: '0.2.0', currentVersion: '0.1.9' }))
    shell.on('updater.download_and_install', async ({ channel }) => {
      const send = (message: unknown) =>
        page.evaluate(([id, m]) => window.__quorinShell!.dispatch(id as string, m), [channel, message] as const)
      await send({ event: 'Started', data: { contentLength: 4 } })
      await send({ event: 'Progress', data: { chunkLength: 1 } })
      await finished
      await send({ event: 'Progress', data: { chunkLength: 3 } })
      await send({ event: 'Finished', data: {} })
      return null
    })
    shell.on('process.restart', () => {
      throw new Error('cannot restart here')
    })
    return { shell, finish, setPage: (p: typeof page) => (page = p) }
  }

  it('downloads with progress, then offers its own restart when the automatic one fails', async () => {
    const { shell, finish, setPage } = updatingShell()
    const opened = await suite.open({ shell })
    setPage(opened.page)
    const { page, consoleErrors } = opened
    await signIn(page)
    const banner = page.locator('.banner-update')
    await banner.getByText('A new version 0.2.0 is available!').waitFor()
    await screenshot(page, 'banner-update')

    await banner.getByRole('button', { name: 'Update Now' }).click()
    await banner.getByText('Downloading update… 25%').waitFor()
    finish()
    await banner.getByText('Update downloaded. Please restart the app to complete.').waitFor()
    expect(consoleErrors.some((e) => e.startsWith('Auto-relaunch failed, user needs to restart manually:'))).toBe(true)

    await banner.getByRole('button', { name: 'Restart Now' }).click()
    await eventually(() => consoleErrors.some((e) => e.startsWith('Relaunch failed:')))
    expect(shell.calls.filter((c) => c.cmd === 'process.restart')).toHaveLength(2)
    expect(await banner.getByRole('button', { name: 'Restart Now' }).isVisible()).toBe(true)
  })

  it('stays hidden for a dismissed version, also after a restart of the page', async () => {
    const { shell } = updatingShell()
    const { page } = await suite.open({ shell })
    await signIn(page)
    await page.getByRole('button', { name: 'Dismiss' }).click()
    await page.locator('.banner-update').waitFor({ state: 'detached' })
    expect(await page.evaluate(() => localStorage.getItem('update_dismissed_version'))).toBe('0.2.0')
    await page.reload()
    await row(page, 'Inbox').waitFor()
    expect(shell.calls.filter((c) => c.cmd === 'updater.check')).toHaveLength(2)
    expect(await page.locator('.banner-update').count()).toBe(0)
  })

  it('works in a plain browser, where the check fails and is only logged', async () => {
    const { page } = await suite.open({ shell: null })
    const warnings: string[] = []
    page.on('console', (m) => {
      if (m.type() === 'warning') warnings.push(m.text())
    })
    await signIn(page)
    await row(page, 'Inbox').waitFor()
    expect(warnings.some((w) => w.startsWith('[updater] Update check failed:'))).toBe(true)
    expect(await page.locator('.banner').count()).toBe(0)
  })
})
