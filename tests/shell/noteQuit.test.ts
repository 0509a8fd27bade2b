// Typing in a note and ending the program (the tray's "Exit", Ctrl+Q) before
// the autosave's quiet second is over: the text still reaches the server,
// either as the program ends or when it starts again.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchDriven, makeSandbox, visibleWindows, waitFor, type DrivenApp, type Sandbox } from './harness'
import { openFromSidebar, serverWithNote, storedNote, type FixtureServer, type StoredNote } from './seededNote'
import { signIn } from './signInPage'
import { TrayHost } from './trayHost'

const run = promisify(execFile)

describe('a note typed into just before "Exit" in the tray', () => {
  let server: FixtureServer
  let host: TrayHost
  let sandbox: Sandbox
  let app: DrivenApp | null = null
  let note: StoredNote

  beforeAll(async () => {
    ;({ server, note } = await serverWithNote({ title: 'Last words', content: '<p></p>' }))
    host = await TrayHost.start()
    sandbox = makeSandbox()
  })
  afterAll(async () => {
    await app?.stop()
    host?.stop()
    await server?.close()
  })

  const stored = () => storedNote(server, note.id)

  it('is on the server once the program has ended and started again', async () => {
    app = await launchDriven(sandbox)
    await signIn(app, server.url)
    const { session } = app
    await openFromSidebar(session, 'Last words')
    const editor = await session.find('.note-content .tiptap')
    await session.type(editor, 'Written')
    // The last words go in right before the program is told to end.
    await session.type(editor, ' at the very end')
    await waitFor('the tray item', () => host.items())
    await host.choose('Exit')
    expect(await app.exited()).toBe(0)
    await app.stop({ keepSandbox: true })

    app = await launchDriven(sandbox)
    await waitFor('the text on the server', () => stored().content === '<p>Written at the very end</p>')
  })
})

describe('keys typed at full speed and Ctrl+Q pressed at once', () => {
  let server: FixtureServer
  let app: DrivenApp | null = null
  let note: StoredNote

  beforeAll(async () => {
    ;({ server, note } = await serverWithNote({ title: 'Fast hands', content: '<p>Start</p>' }))
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  it('every key is on the server once the program has ended', async () => {
    app = await launchDriven()
    await signIn(app, server.url)
    const { session } = app
    await session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${note.id}`)
    await waitFor('the note page', () => session.execute('return !!document.querySelector(".note-content .tiptap p")'))
    await session.click(await session.find('.note-content .tiptap p'))
    const [main] = await visibleWindows('Quorin', app.pid())
    await run('xdotool', ['windowfocus', '--sync', main, 'key', '--clearmodifiers', 'End'])
    // Real key events, 5 ms apart, and the quit straight behind them: the
    // page takes each key well after the X server has delivered it.
    await run('sh', ['-c', 'xdotool type --delay 5 " FAST-QUIT-0123456789" && xdotool key ctrl+q'])
    expect(await app.exited()).toBe(0)
    expect(storedNote(server, note.id).content).toBe('<p>Start FAST-QUIT-0123456789</p>')
  })
})
