// Real wheel and PageDown events from the X server, over each area of the two
// windows that scrolls: what only the real window does (a view whose drawing
// mode changed while it was shown took no wheel events at all).
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, pageCommand, switchToQuickNote, visibleWindows, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

const run = promisify(execFile)

const LONG_NOTE = 'A long note'
const longNoteHtml = Array.from({ length: 120 }, (_, i) => `<p>Paragraph ${i + 1} of a note taller than the window.</p>`).join('')

describe('scrolling in the real windows', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp
  let mainHandle: string

  beforeAll(async () => {
    server = await startFixtureServer()
    server.seed((data: unknown) => {
      const demo = findUserByEmail(server.data, DEMO_EMAIL)
      createNoteRecord(data, demo, { title: LONG_NOTE, content: longNoteHtml, sort_order: 0 })
      // More rows than the sidebar has room for.
      for (let i = 1; i <= 60; i++) createNoteRecord(data, demo, { title: `Row ${i}`, content: '<p></p>', sort_order: i })
    })
    app = await launchDriven()
    await signIn(app, server.url)
    mainHandle = await app.session.windowHandle()
    await waitFor('the notes in the sidebar', () =>
      app.session.execute('return document.querySelectorAll(".note-tree a.tree-row").length > 60'),
    )
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  const scrollTop = (selector: string) =>
    app.session.execute<number>('return document.querySelector(arguments[0]).scrollTop', selector)

  /** Where the middle of `selector`'s visible part is on the screen. */
  async function screenPoint(window: string, selector: string): Promise<[string, string]> {
    const box = await app.session.execute<{ x: number; y: number } | null>(
      `const el = document.querySelector(arguments[0])
       if (!el) return null
       const r = el.getBoundingClientRect()
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + Math.min(r.height, innerHeight - r.top) / 2) }`,
      selector,
    )
    expect(box, selector).not.toBeNull()
    const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', window])
    const at = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')))
    return [String(Number(at.X) + box!.x), String(Number(at.Y) + box!.y)]
  }

  /** Puts `selector` back at its top, checks that it has more to show, and lets it scroll. */
  async function fromTheTop(selector: string): Promise<void> {
    const room = await app.session.execute<number>(
      `const el = document.querySelector(arguments[0])
       el.scrollTop = 0
       return el.scrollHeight - el.clientHeight`,
      selector,
    )
    expect(room, `${selector} has more than it shows`).toBeGreaterThan(50)
    expect(await scrollTop(selector)).toBe(0)
  }

  /** Five notches of the wheel, down, with the pointer over `selector`. */
  async function wheelOver(window: string, selector: string): Promise<void> {
    await fromTheTop(selector)
    await run('xdotool', ['mousemove', ...(await screenPoint(window, selector))])
    await run('xdotool', ['click', '--repeat', '5', '--delay', '50', '5'])
  }

  it.each([
    ['the sidebar note tree', '.tree-scroll', async () => {}],
    ['the settings page', '.main-column', async () => {
      await app.session.execute('document.querySelector("[aria-label=Settings]").click()')
      await waitFor('the settings page', () => app.session.execute('return !!document.querySelector(".settings-page h1")'))
    }],
    ['a long note', '.main-column', async () => {
      await app.session.execute(`document.querySelector('.note-tree a.tree-row[title="${LONG_NOTE}"]').click()`)
      await waitFor('the note in the editor', () =>
        app.session.execute('return document.querySelector(".note-content .tiptap")?.innerText.includes("Paragraph 120")'),
      )
    }],
  ])('the wheel scrolls %s', async (_, selector, open) => {
    await open()
    const [window] = await visibleWindows('Quorin')
    await wheelOver(window, selector)
    await waitFor(`${selector} to scroll`, async () => (await scrollTop(selector)) > 0)
  })

  it('PageDown in a long note scrolls it', async () => {
    // The note from the case above is still open: a click in its text, then the key.
    const [window] = await visibleWindows('Quorin')
    await fromTheTop('.main-column')
    await run('xdotool', ['mousemove', ...(await screenPoint(window, '.note-content .tiptap p')), 'click', '1'])
    await waitFor('the caret in the note', () =>
      app.session.execute('return !!document.activeElement?.closest(".note-content .tiptap")'),
    )
    await run('xdotool', ['key', 'Page_Down'])
    await waitFor('the note to scroll', async () => (await scrollTop('.main-column')) > 0)
  })

  it('the wheel scrolls the quick-note text area', async () => {
    expect((await pageCommand(app.session, 'open_quick_note')).ok).toBe(true)
    const [window] = await waitFor('the quick-note window', () => visibleWindows('Quick Note'))
    await switchToQuickNote(app.session, mainHandle)
    try {
      await app.session.execute(
        'document.getElementById("noteContent").value = Array.from({ length: 60 }, (_, i) => "line " + i).join("\\n")',
      )
      await wheelOver(window, '#noteContent')
      await waitFor('the text area to scroll', async () => (await scrollTop('#noteContent')) > 0)
    } finally {
      await app.session.switchToWindow(mainHandle)
    }
  })
})
