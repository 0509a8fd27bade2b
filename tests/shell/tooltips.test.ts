// Tooltips in the real window: the engine shows a control's title as a GTK
// tooltip. It must go when the control is clicked, not come back while the
// pointer rests there, and never lie over the menu the click opened.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, screenshot, visibleWindows, visibleWindowsOf, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

const run = promisify(execFile)

interface Box {
  x: number
  y: number
  width: number
  height: number
}
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height

describe('tooltips', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp
  let mainWindow = ''
  /** How long a tooltip took to come on the first hover, as measured here: the watches below last a few times that. */
  let tooltipDelay = 0

  beforeAll(async () => {
    server = await startFixtureServer()
    app = await launchDriven()
    let noteId = ''
    server.seed((data: unknown) => {
      noteId = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Tips', content: '<p>Hover the buttons</p>' }).id
    })
    await signIn(app, server.url)
    await app.session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${noteId}`)
    await waitFor('the note page', () => app.session.execute('return document.querySelector(".note-title")?.value === "Tips"'))
    mainWindow = (await visibleWindows('Quorin', app.pid()))[0]
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  /** The tooltips on screen: the program's windows besides its main one (GTK shows a tooltip as a window of its own). */
  async function shownTooltips(): Promise<Box[]> {
    const shown: Box[] = []
    for (const id of await visibleWindowsOf(app.pid())) {
      if (id === mainWindow) continue
      const { stdout } = await run('xdotool', ['getwindowgeometry', id]).catch(() => ({ stdout: '' }))
      const at = /Position: (-?\d+),(-?\d+)/.exec(stdout)
      const size = /Geometry: (\d+)x(\d+)/.exec(stdout)
      if (at && size) shown.push({ x: +at[1], y: +at[2], width: +size[1], height: +size[2] })
    }
    return shown
  }

  /** The element's box on the screen. */
  async function screenBox(selector: string): Promise<Box> {
    const win = await app.session.windowRect()
    const box = await app.session.execute<Box>(
      'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }',
      selector,
    )
    return { x: win.x + box.x, y: win.y + box.y, width: box.width, height: box.height }
  }

  async function pointAt(selector: string): Promise<void> {
    const box = await screenBox(selector)
    await run('xdotool', ['mousemove', '--sync', String(Math.round(box.x + box.width / 2)), String(Math.round(box.y + box.height / 2))])
  }

  /** Waits until the tooltip of the control under the pointer is on screen. */
  async function tooltipShown(): Promise<void> {
    await waitFor('a tooltip', shownTooltips)
  }

  /**
   * Every tooltip seen while the pointer stays on the control: first with the
   * small moves of a hand on the mouse, then at rest, each for a few times as
   * long as a tooltip took to come. GTK shows a tooltip once the pointer has
   * rested that long, and at once on a move soon after another tooltip went.
   */
  async function tooltipsWhilePointing(): Promise<Box[]> {
    const seen: Box[] = []
    const watch = Math.max(1500, 3 * tooltipDelay)
    for (let step = 0, until = Date.now() + watch; Date.now() < until; step++) {
      await run('xdotool', ['mousemove_relative', '--sync', '--', step % 2 ? '-1' : '1', '0'])
      seen.push(...(await shownTooltips()))
    }
    for (const until = Date.now() + watch; Date.now() < until; ) seen.push(...(await shownTooltips()))
    return seen
  }

  it('goes when Export is clicked, and never shows over the Export menu', async () => {
    const hovered = Date.now()
    await pointAt('.export-button')
    await tooltipShown()
    tooltipDelay = Date.now() - hovered

    await run('xdotool', ['click', '1'])
    await waitFor('the Export menu', () => app.session.execute('return !!document.querySelector(".export-menu")'))
    const menu = await screenBox('.export-menu')
    expect(await tooltipsWhilePointing()).toEqual([])

    // Onto the menu and back onto the button, the menu still open.
    await pointAt('.export-menu .export-entry')
    await pointAt('.export-button')
    const seen = await tooltipsWhilePointing()
    await screenshot('tooltip-export-menu', app.session)
    expect(seen.filter((t) => overlaps(t, menu))).toEqual([])
    expect(seen).toEqual([])

    await run('xdotool', ['key', 'Escape'])
    await waitFor('the menu to close', () => app.session.execute('return !document.querySelector(".export-menu")'))
  })

  it('goes when Pin is clicked, and shows the new "Unpin" once the pointer comes back', async () => {
    await pointAt('.note-title')
    await pointAt('button[aria-label="Pin"]')
    await tooltipShown()

    await run('xdotool', ['click', '1'])
    await waitFor('the note pinned', () => app.session.execute('return document.querySelector("button[aria-label=Pin]").title === "Unpin"'))
    expect(await tooltipsWhilePointing()).toEqual([])

    // Away to something without a tooltip and back: the button's tooltip (now "Unpin") shows again.
    await pointAt('.note-title')
    await pointAt('button[aria-label="Pin"]')
    await tooltipShown()
  })
})
