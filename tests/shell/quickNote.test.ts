import { execFile } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import {
  launchDriven,
  makeSandbox,
  pageCommand,
  screenshot,
  switchToQuickNote,
  visibleWindows,
  waitFor,
  windowPid,
  type DrivenApp,
} from './harness'

const run = promisify(execFile)
const press = (keys: string) => run('xdotool', ['key', keys])

describe('the quick-note shortcut and window', () => {
  let app: DrivenApp
  let main: string
  beforeAll(async () => {
    app = await launchDriven()
    await waitFor('the main window', () => visibleWindows('Quorin'))
    main = await app.session.windowHandle()
  })
  afterAll(async () => {
    await app?.stop()
  })

  async function inQuickNote<T>(fn: () => Promise<T>): Promise<T> {
    await switchToQuickNote(app.session, main)
    try {
      return await fn()
    } finally {
      await app.session.switchToWindow(main)
    }
  }

  // The page asks the shell to close its window, once the driver has had its
  // answer: a page that is gone answers the driver nothing. Resolves with the
  // page's handle once the driver has let go of it too.
  async function closeFromPage(): Promise<string> {
    const handle = await inQuickNote(async () => {
      await app.session.execute(
        `setTimeout(() => window.webkit.messageHandlers.quorin
           .postMessage(JSON.stringify({ cmd: 'window.close', args: {} })).catch(() => {}), 100)`,
      )
      return app.session.windowHandle()
    })
    await waitFor('the window to go', async () =>
      (await visibleWindows('Quick Note')).length === 0 && !(await app.session.windowHandles()).includes(handle))
    return handle
  }

  it('Ctrl+Space opens the quick-note window; pressed again, it keeps its text', async () => {
    await press('ctrl+space')
    const [window] = await waitFor('the quick-note window', () => visibleWindows('Quick Note'))
    expect(await windowPid(window)).toBe(app.pid())
    await inQuickNote(async () => {
      expect(await app.session.url()).toBe('quorin://app/quick-note.html')
      await app.session.type(await app.session.find('#noteContent'), 'Milk and eggs')
      await screenshot('quick-note-window', app.session)
    })

    await press('ctrl+space')
    expect(await visibleWindows('Quick Note')).toEqual([window])
    expect(await inQuickNote(() => app.session.execute('return document.getElementById("noteContent").value'))).toBe(
      'Milk and eggs',
    )
  })

  it('closes for good from its page, and the next press gives an empty window', async () => {
    const closed = await closeFromPage()
    await press('ctrl+space')
    await waitFor('a new quick-note window', () => visibleWindows('Quick Note'))
    const [next, text] = await inQuickNote(async () => [
      await app.session.windowHandle(),
      await app.session.execute('return document.getElementById("noteContent").value'),
    ])
    expect(next).not.toBe(closed)
    expect(text).toBe('')
    await closeFromPage()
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
