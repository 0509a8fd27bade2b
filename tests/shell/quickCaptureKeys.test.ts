// Quick capture loses no keystroke: the shortcut and the typing come as
// real X key events, one straight after the other, and every character
// reaches the quick-note text area, in order, whether its page was made
// ready ahead of time or is still loading. After a save the next opening
// starts from the page's start state.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, switchToQuickNote, visibleWindows, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

const run = promisify(execFile)

/** The shortcut, then the text typed with no pause in between (one xdotool run). */
const shortcutThenType = (text: string) => run('xdotool', ['key', 'ctrl+space', 'type', '--delay', '5', text])

interface PageState {
  text: string
  focused: string | undefined
  errorShown: boolean
  toastShown: boolean
  saveLabel: string
  saveDisabled: boolean
}

const readPage = `
  const el = (id) => document.getElementById(id)
  return {
    text: el('noteContent').value,
    focused: document.activeElement && document.activeElement.id,
    errorShown: el('errorMsg').classList.contains('visible'),
    toastShown: el('savedToast').classList.contains('visible'),
    saveLabel: el('btnSave').textContent,
    saveDisabled: el('btnSave').disabled,
  }`

const startState: PageState = {
  text: '',
  focused: 'noteContent',
  errorShown: false,
  toastShown: false,
  saveLabel: 'Save',
  saveDisabled: false,
}

describe('keys typed right after the shortcut', () => {
  let app: DrivenApp
  let main: string

  afterEach(async () => {
    await app?.stop()
  })

  /** The quick-note page's text once `expected` has arrived, or what had arrived when waiting gave up. */
  async function typedText(expected: string): Promise<string> {
    await switchToQuickNote(app.session, main)
    let text = ''
    await waitFor('every typed character', async () => {
      text = await app.session.execute<string>('return document.getElementById("noteContent").value')
      return text === expected
    }).catch(() => undefined)
    return text
  }

  it('all arrive while the quick-note page may still be loading', async () => {
    app = await launchDriven()
    main = await app.session.windowHandle()
    // At once after the start: the page made ahead is most likely not ready yet.
    const text = 'Call Ana at 5: re the Q3 plan & budget'
    await shortcutThenType(text)
    expect(await typedText(text)).toBe(text)
  })

  it('all arrive in the window made ready ahead of time, and again after it closed', async () => {
    app = await launchDriven()
    main = await app.session.windowHandle()
    // Hidden, its page loaded, before the shortcut.
    await switchToQuickNote(app.session, main)
    await app.session.switchToWindow(main)
    expect(await visibleWindows('Quick Note')).toEqual([])

    const first = 'first thought, typed at once'
    await shortcutThenType(first)
    expect(await typedText(first)).toBe(first)

    // Escape closes it; the shortcut pressed as soon as it has gone gets a
    // new, empty window with every key.
    await run('xdotool', ['key', 'Escape'])
    await waitFor('the window to close', async () => (await visibleWindows('Quick Note')).length === 0)
    await app.session.switchToWindow(main)
    const second = 'second one'
    await shortcutThenType(second)
    expect(await typedText(second)).toBe(second)
  })
})

describe('the quick-note page after a save', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp

  beforeAll(async () => {
    server = await startFixtureServer()
    app = await launchDriven()
    await signIn(app, server.url)
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  it('opens again in its start state', async () => {
    const main = await app.session.windowHandle()
    await shortcutThenType('saved and gone')
    await switchToQuickNote(app.session, main)
    await waitFor('the typed text', () => app.session.execute('return document.getElementById("noteContent").value === "saved and gone"'))
    await run('xdotool', ['key', 'ctrl+Return'])
    await waitFor('the window to close after saving', async () => (await visibleWindows('Quick Note')).length === 0)
    expect(server.requests.filter((r: { method: string; path: string }) => r.method === 'POST' && r.path === '/api/notes')).toHaveLength(1)

    await app.session.switchToWindow(main)
    await run('xdotool', ['key', 'ctrl+space'])
    await waitFor('the quick-note window', () => visibleWindows('Quick Note'))
    await switchToQuickNote(app.session, main)
    // The start state once the window has the keyboard.
    await waitFor('the text area to have the focus', () => app.session.execute('return document.hasFocus()'))
    expect(await app.session.execute<PageState>(readPage)).toEqual(startState)
  })
})
