// Typing in a note and then the whole program killed (SIGKILL to every
// process, the web processes included) before the autosave went out: the
// next start puts the text back in the note and sends it to the server.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { killProcesses, launchDriven, makeSandbox, waitFor, type DrivenApp, type Sandbox } from './harness'
import { DRAFT_ON_DISK } from './noteDrafts'
import { openFromSidebar, serverWithNote, storedNote, type FixtureServer, type StoredNote } from './seededNote'
import { signIn } from './signInPage'

const TYPED = 'Typed right before the crash'

describe('a note typed into right before the program is killed', () => {
  let server: FixtureServer
  let sandbox: Sandbox
  let app: DrivenApp | null = null
  let note: StoredNote

  beforeAll(async () => {
    ;({ server, note } = await serverWithNote({ title: 'Crash course', content: '<p></p>' }))
    sandbox = makeSandbox()
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  const stored = () => storedNote(server, note.id)

  it('is back in the note and on the server after the next start', async () => {
    app = await launchDriven(sandbox)
    await signIn(app, server.url)
    const { session } = app
    await openFromSidebar(session, 'Crash course')
    // The ordinary save never lands, however late the kill comes: the server
    // holds it unanswered and drops it with its client, and an unanswered
    // save leaves nothing queued. Only the draft can bring the text back.
    server.setFault({ method: 'PUT', pathPrefix: `/api/notes/${note.id}`, hold: true })
    await session.type(await session.find('.note-content .tiptap'), TYPED)
    // Killed as soon as the text is on disk, within the autosave's quiet second.
    await waitFor('the typed text on disk', async () => (await session.executeAsync<string | null>(DRAFT_ON_DISK, note.id)) === `<p>${TYPED}</p>`)
    await killProcesses(sandbox)
    await app.stop({ keepSandbox: true })
    expect(stored().content).toBe('<p></p>')
    server.clearFaults()

    app = await launchDriven(sandbox)
    await waitFor('the text on the server', () => stored().content === `<p>${TYPED}</p>`)
    const restarted = app.session
    await openFromSidebar(restarted, 'Crash course')
    await waitFor('the text in the note', () => restarted.execute('return document.querySelector(".note-content .tiptap").textContent'))
    expect(await restarted.execute('return document.querySelector(".note-content .tiptap").textContent')).toBe(TYPED)
  })
})
