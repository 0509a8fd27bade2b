// Typing in a note and ending the program from the tray before the autosave's
// quiet second is over: the text still reaches the server, either as the
// program ends or when it starts again.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, makeSandbox, waitFor, type DrivenApp, type Sandbox } from './harness'
import { signIn } from './signInPage'
import { TrayHost } from './trayHost'

type FixtureServer = Awaited<ReturnType<typeof startFixtureServer>>
type StoredNote = { id: string; title: string; content: string }

describe('a note typed into just before "Exit" in the tray', () => {
  let server: FixtureServer
  let host: TrayHost
  let sandbox: Sandbox
  let app: DrivenApp | null = null
  let note: StoredNote

  beforeAll(async () => {
    server = await startFixtureServer()
    server.seed((data: unknown) => {
      note = createNoteRecord(data, findUserByEmail(server.data, DEMO_EMAIL), { title: 'Last words', content: '<p></p>' })
    })
    host = await TrayHost.start()
    sandbox = makeSandbox()
  })
  afterAll(async () => {
    await app?.stop()
    host?.stop()
    await server?.close()
  })

  const stored = () => (server.data.notes as StoredNote[]).find((n) => n.id === note.id)!

  it('is on the server once the program has ended and started again', async () => {
    app = await launchDriven(sandbox)
    await signIn(app, server.url)
    const { session } = app
    await waitFor('the note in the sidebar', () =>
      session.execute(`const row = document.querySelector('.note-tree a.tree-row[title="Last words"]'); row?.click(); return !!row`),
    )
    await waitFor('the editor', () => session.execute('return !!document.querySelector(".note-content .tiptap")'))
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
