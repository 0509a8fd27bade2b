import { execFile } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchDriven, makeSandbox, pageCommand, screenshot, visibleWindows, waitFor, windowPid, type DrivenApp } from './harness'

const run = promisify(execFile)
const press = (keys: string) => run('xdotool', ['key', keys])

// The driver's handle of the quick-note window's page.
async function quickNotePage(app: DrivenApp): Promise<string> {
  const main = await app.session.windowHandle()
  return waitFor('the quick-note page', async () => (await app.session.windowHandles()).find((h) => h !== main))
}

async function inWindow<T>(app: DrivenApp, handle: string, fn: () => Promise<T>): Promise<T> {
  const main = await app.session.windowHandle()
  await app.session.switchToWindow(handle)
  try {
    return await fn()
  } finally {
    await app.session.switchToWindow(main)
  }
}

// The page asks the shell to close its window, once the driver has had its
// answer: a page that is gone answers the driver nothing.
async function closeFromPage(app: DrivenApp, handle: string) {
  await inWindow(app, handle, () =>
    app.session.execute(
      `setTimeout(() => window.webkit.messageHandlers.quorin
         .postMessage(JSON.stringify({ cmd: 'window.close', args: {} })).catch(() => {}), 100)`,
    ),
  )
  await waitFor('the window to go', async () => (await visibleWindows('Quick Note')).length === 0)
}

describe('the quick-note shortcut and window', () => {
  let app: DrivenApp
  beforeAll(async () => {
    app = await launchDriven()
    await waitFor('the main window', () => visibleWindows('Quorin'))
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('Ctrl+Space opens the quick-note window; pressed again, it keeps its text', async () => {
    await press('ctrl+space')
    const [window] = await waitFor('the quick-note window', () => visibleWindows('Quick Note'))
    expect(await windowPid(window)).toBe(app.pid())
    const page = await quickNotePage(app)
    await inWindow(app, page, async () => {
      await waitFor('the page', async () => (await app.session.execute('return document.readyState')) === 'complete')
      expect(await app.session.url()).toBe('quorin://app/quick-note.html')
      await app.session.type(await app.session.find('#noteContent'), 'Milk and eggs')
      await screenshot('quick-note-window', app.session)
    })

    await press('ctrl+space')
    expect(await visibleWindows('Quick Note')).toEqual([window])
    expect(await inWindow(app, page, () => app.session.execute('return document.getElementById("noteContent").value'))).toBe(
      'Milk and eggs',
    )
  })

  it('closes for good from its page, and the next press gives an empty window', async () => {
    const page = await quickNotePage(app)
    await closeFromPage(app, page)
    await press('ctrl+space')
    await waitFor('a new quick-note window', () => visibleWindows('Quick Note'))
    const next = await quickNotePage(app)
    expect(next).not.toBe(page)
    const text = await inWindow(app, next, async () => {
      await waitFor('the page', async () => (await app.session.execute('return document.readyState')) === 'complete')
      return app.session.execute('return document.getElementById("noteContent").value')
    })
    expect(text).toBe('')
    await closeFromPage(app, next)
  })

  it('a new shortcut replaces the old one and is kept in shortcut.txt', async () => {
    expect(await pageCommand(app.session, 'set_quick_note_shortcut', { shortcut: 'Ctrl+Shift+K' })).toEqual({
      ok: true,
      value: 'null',
    })
    expect(await pageCommand(app.session, 'get_quick_note_shortcut')).toEqual({ ok: true, value: '"Ctrl+Shift+K"' })
    const file = join(app.sandbox.env.XDG_CONFIG_HOME!, 'com.quorin.desktop', 'shortcut.txt')
    expect(readFileSync(file, 'utf8')).toBe('Ctrl+Shift+K')

    await press('ctrl+shift+k')
    const [window] = await waitFor('the quick-note window', () => visibleWindows('Quick Note'))
    expect(await windowPid(window)).toBe(app.pid())

    const refused = await pageCommand(app.session, 'set_quick_note_shortcut', { shortcut: 'Ctrl+Nope' })
    expect(refused).toEqual({ ok: false, error: 'Invalid shortcut format: unknown key "Nope" in "Ctrl+Nope"' })
    expect(readFileSync(file, 'utf8')).toBe('Ctrl+Shift+K')
  })

  it('the old combination is free for another program, and one another program holds is refused', async () => {
    // A second copy of the program in its own home, with the default Ctrl+Space.
    const other = await launchDriven(makeSandbox())
    try {
      await press('ctrl+space')
      await waitFor("the other program's quick-note window", async () => {
        for (const window of await visibleWindows('Quick Note')) if ((await windowPid(window)) === other.pid()) return window
      })

      expect(await pageCommand(other.session, 'set_quick_note_shortcut', { shortcut: 'Ctrl+Alt+J' })).toMatchObject({ ok: true })
      const refused = await pageCommand(app.session, 'set_quick_note_shortcut', { shortcut: 'Ctrl+Alt+J' })
      expect(refused.ok).toBe(false)
      expect(refused.error).toMatch(/^Failed to register shortcut: /)
      expect(await pageCommand(app.session, 'get_quick_note_shortcut')).toEqual({ ok: true, value: '"Ctrl+Shift+K"' })
    } finally {
      await other.stop()
    }
  })
})
