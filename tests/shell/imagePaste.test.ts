// A picture copied in another program and pasted with Ctrl+V into a note in
// the real window: the web view hands it over as HTML with a blob: address,
// and the note must end up with the server's attachment address instead.
import { execFile, spawn, type ChildProcess } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, screenshot, visibleWindows, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

const run = promisify(execFile)

/** Another program holding a picture on the clipboard, until it is ended. */
async function ownClipboardImage(): Promise<ChildProcess> {
  const owner = spawn('/usr/bin/python3', [fileURLToPath(new URL('clipboardImage.py', import.meta.url)), '24', '16', 'e0401cff'], { stdio: ['ignore', 'pipe', 'inherit'] })
  let said = ''
  owner.stdout!.on('data', (chunk: Buffer) => (said += chunk.toString()))
  await waitFor('the clipboard owner', () => said.includes('ready'))
  return owner
}

describe('pasting a copied picture', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp
  let owner: ChildProcess | null = null
  beforeAll(async () => {
    server = await startFixtureServer()
    app = await launchDriven()
  })
  afterAll(async () => {
    owner?.kill()
    await app?.stop()
    await server?.close()
  })

  it('uploads it as an attachment of the note, and the saved note holds its server address', async () => {
    let noteId = ''
    server.seed((data: unknown) => {
      noteId = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Pictures', content: '<p>Before</p>' }).id
    })
    await signIn(app, server.url)
    const { session } = app
    await session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${noteId}`)
    await waitFor('the note page', () => session.execute('return !!document.querySelector(".note-content .quorin-editor p")'))
    await session.click(await session.find('.note-content .quorin-editor p'))

    owner = await ownClipboardImage()
    const [main] = await visibleWindows('Quorin', app.pid())
    await run('xdotool', ['windowfocus', '--sync', main])
    await run('xdotool', ['key', '--clearmodifiers', 'End', 'ctrl+v'])

    const attachments = () => (server.data.attachments as { id: string; note_id: string; mime_type: string }[]).filter((a) => a.note_id === noteId)
    await waitFor('the upload', () => attachments().length === 1, 30_000)
    const [attachment] = attachments()
    expect(attachment.mime_type).toMatch(/^image\//)
    const content = () => (server.data.notes as { id: string; content: string }[]).find((n) => n.id === noteId)!.content
    await waitFor('the saved image', () => content().includes(`/api/public/attachments/${attachment.id}`), 30_000)
    await screenshot('image-paste', session)
    expect(content()).toMatch(/^<p>Before<\/p><img src="http:\/\/[^"]+\/api\/public\/attachments\//)
    expect(content()).not.toMatch(/blob:|data:/)
  })
})
