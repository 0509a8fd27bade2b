// A PDF attachment's preview draws the PDF in the window, and a PDF carrying
// scripts (an OpenAction, a font crafted to run script in older PDF.js
// renderers, such as the engine's own viewer here) shows and runs nothing.
// What is on screen is checked where it is on screen: the window stands at
// an offset in the display, and a colour that only the PDF has must be
// found inside the preview's own rectangle there.

import { execFile } from 'node:child_process'
import { existsSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createAttachmentRecord } from '../fixture-server/routes/attachments.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, screenshot, visibleWindows, waitFor, type DrivenApp } from './harness'
import { colouredPdf, hostilePdf, type Rgb } from './pdfFiles'
import { signIn } from './signInPage'

const run = promisify(execFile)

// Colours nothing of the program's own draws (checked on screen first).
const violet: Rgb = [58, 31, 224]
const teal: Rgb = [17, 201, 170]

interface Box {
  x: number
  y: number
  width: number
  height: number
}

/** A loopback server that notes every request it gets; anything a planted script sends lands here. */
async function startRecorder(): Promise<{ url: string; paths: string[]; close(): Promise<void> }> {
  const paths: string[] = []
  const server: Server = createServer((request, response) => {
    paths.push(request.url ?? '')
    response.writeHead(204, { 'access-control-allow-origin': '*' })
    response.end()
  })
  await new Promise<void>((res) => server.listen(0, '127.0.0.1', res))
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    paths,
    close: () => new Promise((res) => server.close(() => res())),
  }
}

/** The share of the pixels of `box` (screen coordinates) within a few steps of `colour`, in a picture of the whole display. */
async function colourShare(picture: string, box: Box, colour: Rgb): Promise<number> {
  const crop = `${box.width}x${box.height}+${box.x}+${box.y}`
  const { stdout } = await run('convert', [picture, '-crop', crop, '+repage', '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: 256 * 1024 * 1024,
  })
  let near = 0
  for (let i = 0; i + 2 < stdout.length; i += 3) {
    if (Math.abs(stdout[i] - colour[0]) <= 6 && Math.abs(stdout[i + 1] - colour[1]) <= 6 && Math.abs(stdout[i + 2] - colour[2]) <= 6) near++
  }
  return near / (box.width * box.height)
}

describe('the PDF preview', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let recorder: Awaited<ReturnType<typeof startRecorder>>
  let app: DrivenApp
  let planted = ''
  let noteId = ''

  beforeAll(async () => {
    recorder = await startRecorder()
    server = await startFixtureServer()
    app = await launchDriven()
    planted = join(app.sandbox.env.HOME!, 'written-by-a-pdf.txt')
    // What the planted script would do wherever it ran: tell the recorder,
    // write a file through the page bridge, and rename the window.
    const script =
      `(self.fetch)('${recorder.url}/font-script-ran?in=' + encodeURIComponent(String(self.location))).catch(() => {});` +
      `const q = self.webkit && self.webkit.messageHandlers && self.webkit.messageHandlers.quorin;` +
      `if (q) q.postMessage(JSON.stringify({ cmd: 'fs.write_text_file', args: { path: '${planted}', contents: 'ran' } }));` +
      `if (self.document) self.document.title = 'written by a PDF';`
    server.seed((data: unknown, fixture: unknown) => {
      const note = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Papers', content: '<p>see files</p>' })
      const pdf = (filename: string, bytes: Buffer) => createAttachmentRecord(data, fixture, note, { filename, mime_type: 'application/pdf', bytes })
      pdf('violet.pdf', colouredPdf(violet))
      pdf('planted.pdf', hostilePdf(teal, script, `${recorder.url}/open-action-ran`))
      pdf('not-a-pdf.pdf', Buffer.from('Just some text, not a PDF at all.\n'))
      noteId = note.id
    })
    await signIn(app, server.url)
    const { session } = app
    await session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${noteId}`)
    await waitFor('the attachment count', () => session.execute('return document.querySelector(".attachment-badge")?.textContent === "3"'))
    await session.click(await session.find('button[aria-label="Toggle attachments panel"]'))
    await waitFor('the attachment rows', () => session.execute('return document.querySelectorAll(".attachment-row").length === 3'))
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
    await recorder?.close()
  })

  async function openPreview(filename: string): Promise<void> {
    const { session } = app
    await session.execute('document.querySelector(".attachment-preview-backdrop")?.click()')
    await waitFor('no preview', () => session.execute('return !document.querySelector(".attachment-preview")'))
    await session.execute('[...document.querySelectorAll(".attachment-row .file-name")].find((a) => a.textContent === arguments[0]).click()', filename)
    await waitFor(`the preview of ${filename}`, () => session.execute('return !!document.querySelector(".attachment-preview .preview-pdf")'))
  }

  /**
   * Where the shown part of the first page is on the screen: the page's
   * rectangle within the preview's, moved by the window's place on the display.
   */
  async function firstPageOnScreen(): Promise<Box> {
    const [window] = await visibleWindows('Quorin', app.pid())
    const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', window])
    const at = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=').map((v, i) => (i ? Number(v) : v))))
    const inPage = await app.session.execute<Box & { innerWidth: number; innerHeight: number; ratio: number }>(
      `const page = document.querySelector('.preview-pdf canvas.pdf-page').getBoundingClientRect()
       const view = document.querySelector('.preview-pdf').getBoundingClientRect()
       const x = Math.max(page.left, view.left), y = Math.max(page.top, view.top)
       const right = Math.min(page.right, view.right, innerWidth), bottom = Math.min(page.bottom, view.bottom, innerHeight)
       return { x, y, width: right - x, height: bottom - y, innerWidth, innerHeight, ratio: devicePixelRatio }`,
    )
    // The view fills the window (no window manager, so no frame around it),
    // one page pixel to a screen pixel.
    expect([at.WIDTH, at.HEIGHT, inPage.ratio]).toEqual([inPage.innerWidth, inPage.innerHeight, 1])
    expect(at.X, 'the window stands away from the display corner').toBeGreaterThan(0)
    // A pixel in from each edge: the page's edge may be blended.
    return {
      x: Math.ceil(at.X + inPage.x) + 1,
      y: Math.ceil(at.Y + inPage.y) + 1,
      width: Math.floor(inPage.width) - 2,
      height: Math.floor(inPage.height) - 2,
    }
  }

  it('draws the PDF inside the preview, in the window, with no frame', async () => {
    const { session } = app
    const before = await screenshot('pdf-preview-before', session)
    const display = { x: 0, y: 0, ...(await session.execute<{ width: number; height: number }>('return { width: screen.width, height: screen.height }')) }
    expect(await colourShare(before, display, violet), 'the colour is nowhere on screen before').toBe(0)

    await openPreview('violet.pdf')
    // The renderer comes with the first preview: slow on a busy machine.
    await waitFor('the first page drawn', () => session.execute('return document.querySelector(".preview-pdf canvas.pdf-page")?.dataset.drawn === "true"'), 60_000)
    const box = await firstPageOnScreen()
    expect(box.width * box.height).toBeGreaterThan(200 * 200)
    const share = await waitFor('the PDF on screen', async () => {
      const found = await colourShare(await screenshot('pdf-preview', session), box, violet)
      return found > 0.95 && found
    })
    expect(share).toBeGreaterThan(0.95)
    expect(await session.execute('return document.querySelectorAll("iframe, frame, embed, object").length')).toBe(0)
  })

  it('shows a PDF with planted scripts, and runs none of them', async () => {
    const { session } = app
    const title = await session.execute<string>('return document.title')
    await openPreview('planted.pdf')
    await waitFor('the planted page drawn', () => session.execute('return document.querySelector(".preview-pdf canvas.pdf-page")?.dataset.drawn === "true"'), 60_000)
    const box = await firstPageOnScreen()
    await waitFor('the planted PDF on screen', async () => (await colourShare(await screenshot('pdf-preview-planted', session), box, teal)) > 0.5)

    // Its glyphs are drawn once the page is: a script in them would have run
    // by now. A request of the page's own that reaches the recorder comes
    // after any such script's.
    await session.executeAsync(`const done = arguments[arguments.length - 1]; fetch(arguments[0] + '/after-drawing').then(() => done(), () => done())`, recorder.url)
    await waitFor('the page request at the recorder', () => recorder.paths.includes('/after-drawing'))
    expect(recorder.paths.filter((p) => p !== '/after-drawing')).toEqual([])
    // No dialog holds the page (the driver would be refused), and the window keeps its name.
    expect(await session.execute('return document.title')).toBe(title)
    expect(existsSync(planted)).toBe(false)
    expect(await session.execute('return document.querySelectorAll("iframe, frame, embed, object").length')).toBe(0)
  })

  it('says so when a file is no PDF, and still offers it for download', async () => {
    const { session } = app
    await openPreview('not-a-pdf.pdf')
    await waitFor(
      'the message',
      () => session.execute('return document.querySelector(".preview-pdf .pdf-error")?.textContent.includes("cannot be shown as a PDF")'),
      60_000,
    )
    expect(await session.execute('return !!document.querySelector(".attachment-preview button[title=Download]")')).toBe(true)
  })
})
