// The quick note's text is not lost: not when the whole program is killed
// or ended with Ctrl+Q while it is typed (the next start saves it), and not
// when a save finds no sign-in (the page says so, keeps the text and leads
// to the main window).
import { execFile } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { inboxOf } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import {
  killProcesses,
  launchDriven,
  makeSandbox,
  pageCommand,
  switchToQuickNote,
  visibleWindows,
  waitFor,
  type DrivenApp,
  type Sandbox,
} from './harness'
import { emptyCredentialStore } from './keyring'
import { signIn } from './signInPage'

const run = promisify(execFile)

type FixtureServer = Awaited<ReturnType<typeof startFixtureServer>>
type StoredNote = { id: string; title: string; content: string; parent_id: string | null }

/** Where the shell keeps the quick note's unsaved text. */
const keptFile = (sandbox: Sandbox) => join(sandbox.env.XDG_DATA_HOME!, 'com.quorin.desktop', 'quick-note.json')
function keptText(sandbox: Sandbox): string | null {
  try {
    return JSON.parse(readFileSync(keptFile(sandbox), 'utf8')).text ?? null
  } catch {
    return null
  }
}

function quickNotes(server: FixtureServer): StoredNote[] {
  const inbox = inboxOf(server.data, findUserByEmail(server.data, DEMO_EMAIL)) as StoredNote
  return (server.data.notes as StoredNote[]).filter((n) => n.parent_id === inbox.id && n.title.startsWith('Quick Note '))
}

describe('quick-note text typed right before the program ends', () => {
  let server: FixtureServer
  let app: DrivenApp | null = null

  beforeAll(async () => {
    server = await startFixtureServer()
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  it.each([
    {
      how: 'the whole program is killed',
      typed: 'Kept through the kill',
      end: async (sandbox: Sandbox, typed: string) => {
        await waitFor('the typed text on disk', () => keptText(sandbox) === typed)
        await killProcesses(sandbox)
      },
    },
    {
      how: 'Ctrl+Q is pressed at once',
      typed: 'Kept through the quit',
      end: async () => {
        await run('xdotool', ['key', 'ctrl+q'])
        expect(await app!.exited()).toBe(0)
      },
    },
  ])('$how: is saved into the Inbox at the next start', async ({ typed, end }) => {
    const sandbox = makeSandbox()
    app = await launchDriven(sandbox)
    await signIn(app, server.url)
    const before = quickNotes(server).length
    // Real keys, straight after the shortcut.
    await run('xdotool', ['key', 'ctrl+space'])
    await run('xdotool', ['type', '--delay', '5', typed])
    await end(sandbox, typed)
    await app.stop({ keepSandbox: true })
    expect(quickNotes(server)).toHaveLength(before)

    app = await launchDriven(sandbox)
    await waitFor('the quick note on the server', () => quickNotes(server).length > before, 30_000)
    await waitFor('the kept text to go once saved', () => !existsSync(keptFile(sandbox)))
    expect(quickNotes(server).slice(before).map((n) => n.content)).toEqual([`<p>${typed}</p>`])
    await app.stop()
    app = null
  })
})

describe('a quick note saved without a usable sign-in', () => {
  let server: FixtureServer
  let app: DrivenApp
  let main: string
  let token = ''

  beforeAll(async () => {
    server = await startFixtureServer()
    app = await launchDriven()
    await signIn(app, server.url)
    main = await app.session.windowHandle()
    token = JSON.parse((await pageCommand(app.session, 'token.read', { entry: 'access_token' })).value!)
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  const quickNoteState = () =>
    app.session.execute<{ text: string; error: string; offered: boolean }>(`return {
      text: document.getElementById('noteContent').value,
      error: document.getElementById('errorMsg').classList.contains('visible') ? document.getElementById('errorMsg').textContent : '',
      offered: !document.getElementById('btnShowMain').hidden,
    }`)

  it.each([
    {
      name: 'the server refuses the token',
      refuse: () => server.setFault({ pathPrefix: '/api/notes', status: 401 }),
      mend: async () => server.clearFaults(),
    },
    {
      name: 'the credential store gives no token (locked, its prompt cancelled)',
      refuse: () => emptyCredentialStore(app.sandbox.env),
      mend: () => pageCommand(app.session, 'token.write', { entry: 'access_token', value: token }),
    },
  ])('$name: says to sign in, keeps the text, shows the main window, and saves one note once signed in', async ({ name, refuse, mend }) => {
    const typed = `Needs a sign-in: ${name}`
    const before = quickNotes(server).length
    await app.session.switchToWindow(main)
    // Hidden, as it usually is behind a quick note.
    await pageCommand(app.session, 'window.close')
    await waitFor('the main window hidden', async () => (await visibleWindows('Quorin', app.pid())).length === 0)
    refuse()

    await pageCommand(app.session, 'open_quick_note')
    const quickNote = await switchToQuickNote(app.session, main)
    await app.session.type(await app.session.find('#noteContent'), typed)
    await app.session.click(await app.session.find('#btnSave'))
    await waitFor('the failed save', async () => (await quickNoteState()).error)
    expect(await quickNoteState()).toEqual({ text: typed, error: 'Sign in to save this note', offered: true })

    await app.session.click(await app.session.find('#btnShowMain'))
    await waitFor('the main window', () => visibleWindows('Quorin', app.pid()))

    await app.session.switchToWindow(main)
    await mend()
    await switchToQuickNote(app.session, main)
    expect((await quickNoteState()).text).toBe(typed)
    await app.session.click(await app.session.find('#btnSave'))
    await waitFor('the window to close after saving', async () => (await visibleWindows('Quick Note')).length === 0)
    const saved = quickNotes(server)
    expect(saved).toHaveLength(before + 1)
    expect(saved.at(-1)!.content).toBe(`<p>${typed}</p>`)
    await app.session.switchToWindow(main)
    // The next case finds the next window's page, not this one's.
    await waitFor('the driver to let go of the closed page', async () => !(await app.session.windowHandles()).includes(quickNote))
  })
})
