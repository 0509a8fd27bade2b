// The engine's own context menu in the real window: a browser's entries
// (back, reload, open in a new window) have no place in the application.
import { execFile } from 'node:child_process'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { installRecordingBrowser, launchDriven, makeSandbox, openedUrls, screenshot, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

const run = promisify(execFile)

describe('the context menu', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp
  beforeAll(async () => {
    server = await startFixtureServer()
    const sandbox = makeSandbox()
    installRecordingBrowser(sandbox)
    app = await launchDriven(sandbox)
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  const shownMenus = async (): Promise<string[][]> => {
    const { stdout } = await run('/usr/bin/python3', [join(import.meta.dirname, 'contextMenu.py'), String(app.pid())], { env: app.sandbox.env })
    return JSON.parse(stdout)
  }

  /** A right click on the middle of `selector`, once the page has had it. */
  async function rightClick(selector: string): Promise<void> {
    const { session } = app
    await session.execute('window.__menuAsked = false; document.addEventListener("contextmenu", () => (window.__menuAsked = true), { once: true, capture: true })')
    const win = await session.windowRect()
    const box = await session.execute<{ x: number; y: number }>(
      'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }',
      selector,
    )
    await run('xdotool', ['mousemove', '--sync', String(Math.round(win.x + box.x)), String(Math.round(win.y + box.y)), 'click', '3'])
    await waitFor('the page to have the right click', () => session.execute<boolean>('return window.__menuAsked'))
  }

  it('offers nothing on the sidebar, and on a link only opening it in the browser and copying it', async () => {
    let noteId = ''
    server.seed((data: unknown) => {
      noteId = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), {
        title: 'Links',
        content: '<p>See <a href="https://example.org/minutes">the minutes</a> today</p>',
      }).id
    })
    await signIn(app, server.url)
    const { session } = app
    await session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${noteId}`)
    await waitFor('the link in the note', () => session.execute('return !!document.querySelector(".note-content .quorin-editor a")'))

    await rightClick('.note-content .quorin-editor a')
    const [linkMenu] = await waitFor('the link menu', async () => (await shownMenus())[0] && (await shownMenus()))
    await screenshot('context-menu-link', session)
    // In the editor the editing entries stay; nothing that would move this window.
    expect(linkMenu.slice(0, 2)).toEqual(['Open Link', 'Copy Link'])
    expect(linkMenu).toEqual(expect.arrayContaining(['Cut', 'Copy', 'Paste', 'Select All']))
    for (const entry of linkMenu.slice(2)) {
      expect(['Cut', 'Copy', 'Paste', 'Paste As Plain Text', 'Delete', 'Select All', 'Insert Emoji']).toContain(entry)
    }
    await run('xdotool', ['key', 'Down', 'Return'])
    await waitFor('the browser to get the link', () => openedUrls(app.sandbox).includes('https://example.org/minutes'))
    expect(await session.execute('return location.pathname')).toBe(`/notes/${noteId}`)

    // The sidebar has nothing to offer: no menu shows at all.
    await waitFor('the link menu to close', async () => (await shownMenus()).length === 0)
    await rightClick('.sidebar')
    await session.execute('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))')
    expect(await shownMenus()).toEqual([])
  })
})
