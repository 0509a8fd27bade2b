// Files dragged from another program (a file manager's drag: a URI list of
// local files) and dropped in the real window: on the attachments panel
// they are uploaded; on the editor a picture is uploaded into the note, and
// no path of the drag ever lands in the text.
import { execFile, spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, screenshot, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

const run = promisify(execFile)
// A 1×1 picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
)

interface Attachment {
  id: string
  note_id: string
  filename: string
  mime_type: string
}

describe('files dropped from another program', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp
  let source: ChildProcess | undefined
  // Outside the home folder: what the user drops is readable wherever it is.
  const folder = mkdtempSync(join(tmpdir(), 'qs-drop-'))
  const text = join(folder, 'minutes.txt')
  const picture = join(folder, 'dot.png')
  beforeAll(async () => {
    writeFileSync(text, 'Minutes of the meeting\n')
    writeFileSync(picture, PNG)
    server = await startFixtureServer()
    app = await launchDriven()
  })
  afterAll(async () => {
    source?.kill()
    await app?.stop()
    await server?.close()
    rmSync(folder, { recursive: true, force: true })
  })

  async function startSource(): Promise<{ x: number; y: number }> {
    source = spawn('/usr/bin/python3', [fileURLToPath(new URL('fileDragSource.py', import.meta.url)), text, picture], {
      stdio: ['ignore', 'pipe', 'inherit'],
    })
    let said = ''
    source.stdout!.on('data', (chunk: Buffer) => (said += chunk.toString()))
    const ready = await waitFor('the drag source', () => /ready (\d+) (\d+)/.exec(said))
    return { x: Number(ready[1]), y: Number(ready[2]) }
  }

  /** Drags from the source onto the middle of `selector`, releasing once the page has seen the drag over it. */
  async function dragOnto(from: { x: number; y: number }, selector: string): Promise<void> {
    const { session } = app
    await session.execute('window.__dragSeen = false; document.addEventListener("dragover", () => (window.__dragSeen = true), true)')
    const win = await session.windowRect()
    const box = await session.execute<{ x: number; y: number }>(
      'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }',
      selector,
    )
    const to = { x: Math.round(win.x + box.x), y: Math.round(win.y + box.y) }
    await run('xdotool', ['mousemove', '--sync', String(from.x), String(from.y), 'mousedown', '1'])
    // Past the drag threshold, then over to the target in steps, as a hand does.
    for (let step = 1; step <= 8; step++) {
      const x = Math.round(from.x + ((to.x - from.x) * step) / 8)
      const y = Math.round(from.y + ((to.y - from.y) * step) / 8)
      await run('xdotool', ['mousemove', '--sync', String(x), String(y)])
    }
    await waitFor('the page to see the drag', async () => {
      await run('xdotool', ['mousemove', '--sync', String(to.x + 1), String(to.y)])
      await run('xdotool', ['mousemove', '--sync', String(to.x), String(to.y)])
      return session.execute<boolean>('return window.__dragSeen')
    })
    await run('xdotool', ['mouseup', '1'])
  }

  it('uploads them from the attachments panel, and a picture from the editor, without a path in the note', async () => {
    let noteId = ''
    server.seed((data: unknown) => {
      noteId = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Meeting', content: '<p>Agenda</p>' }).id
    })
    await signIn(app, server.url)
    const { session } = app
    await session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${noteId}`)
    await waitFor('the note page', () => session.execute('return !!document.querySelector(".note-content .quorin-editor p")'))
    await session.click(await session.find('button[aria-label="Toggle attachments panel"]'))
    await waitFor('the drop zone', () => session.execute('return !!document.querySelector(".upload-area")'))
    const from = await startSource()

    const attachments = () => (server.data.attachments as Attachment[]).filter((a) => a.note_id === noteId)
    await dragOnto(from, '.upload-area')
    await waitFor('both uploads', () => attachments().length === 2, 30_000)
    expect(attachments().map((a) => [a.filename, a.mime_type]).sort()).toEqual([
      ['dot.png', 'image/png'],
      ['minutes.txt', 'text/plain'],
    ])
    expect(await session.execute('return document.querySelector(".upload-area").classList.contains("drag-over")')).toBe(false)
    await screenshot('file-drop-panel', session)

    await dragOnto(from, '.note-content .quorin-editor p')
    await waitFor('the picture uploaded from the editor', () => attachments().length === 3, 30_000)
    const content = () => (server.data.notes as { id: string; content: string }[]).find((n) => n.id === noteId)!.content
    await waitFor('the saved picture', () => content().includes('/api/public/attachments/'), 30_000)
    expect(content()).not.toMatch(/file:|minutes\.txt|dot\.png/)
    expect(attachments().filter((a) => a.filename === 'minutes.txt')).toHaveLength(1)
  })
})
