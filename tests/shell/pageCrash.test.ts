// A main page whose web process ends (a crash, the system killing it for
// memory) comes back on its own: the window loads it again at the same
// address, puts back what was typed and not yet sent, and takes input,
// instead of keeping its last frame.

import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, visibleWindows, waitFor, type DrivenApp } from './harness'
import { DRAFT_ON_DISK } from './noteDrafts'
import { signIn } from './signInPage'
import { webProcessesOf } from './webProcesses'

const run = promisify(execFile)

describe('a main page whose process ended', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp
  beforeAll(async () => {
    server = await startFixtureServer()
    app = await launchDriven()
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  it('is loaded again at its address, sends the text typed before the crash, and takes keys', async () => {
    let id = ''
    server.seed((data: unknown) => {
      id = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Still here', content: '<p></p>' }).id
    })
    await signIn(app, server.url)
    const { session } = app
    await session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${id}`)
    await waitFor('the note page', () => session.execute('return document.querySelector(".note-title")?.value === "Still here"'))
    // Where the title is drawn: the page comes back with the same layout.
    const { x, y } = await session.execute<{ x: number; y: number }>(
      'const r = document.querySelector(".note-title").getBoundingClientRect(); return { x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2) }',
    )
    const [window] = await waitFor('the main window', () => visibleWindows('Quorin', app.pid()))
    // Typed, and the page killed as soon as the text is on disk, within the
    // autosave's quiet second. The server holds the ordinary save unanswered
    // and never carries it out, so only what the page put on disk can bring
    // the text back.
    server.setFault({ method: 'PUT', pathPrefix: `/api/notes/${id}`, hold: true })
    await session.type(await session.find('.note-content .tiptap'), 'Typed before the crash')
    await waitFor('the typed text on disk', async () => (await session.executeAsync<string | null>(DRAFT_ON_DISK, id)) === '<p>Typed before the crash</p>')

    // The main window's page was the first to start (the quick-note window's page runs in the same process).
    const [main] = await waitFor('the web processes', () => webProcessesOf(app.pid()))
    server.clearRequests()
    process.kill(main.pid, 'SIGKILL')

    // The driver's session ends with the main page's process (so that was
    // the one): from here on the test sees what the notes server sees, and
    // types as the user does.
    await waitFor("the driver's session to end", () => session.url().then(() => false, () => true))
    server.clearFaults()
    await waitFor('the signed-in page asking the server again', () => server.requests.some((r: { method: string }) => r.method === 'GET'), 60_000)
    expect(webProcessesOf(app.pid()).map((p) => p.pid)).not.toContain(main.pid)
    const note = () => (server.data as { notes: { id: string; title: string; content: string }[] }).notes.find((n) => n.id === id)!
    await waitFor('the text typed before the crash on the server', () => note().content === '<p>Typed before the crash</p>', 60_000)
    const stored = () => note().title
    // A click lands in the title field once the note is drawn again (where
    // in the text depends on the moment); each try leaves the save its
    // quiet second before the next.
    await waitFor('the typed title saved', async () => {
      await run('xdotool', ['mousemove', '--window', window, String(x), String(y), 'click', '1', 'type', '!'])
      return waitFor('the save', () => stored().includes('!'), 5000).catch(() => false)
    }, 60_000)
  })
})
