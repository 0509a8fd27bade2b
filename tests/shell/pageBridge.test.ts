// Only the top frame of the application's own page reaches the shell's
// bridge. A frame, whatever its origin, sandbox or scheme, finds no handler
// of its own, and a message it posts to the page is not taken for the
// page's: no answer, no file written.

import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, pageCommand, waitFor, type DrivenApp } from './harness'
import { colouredPdf } from './pdfFiles'

interface FrameCase {
  name: string
  /** Sets up the frame `f` before it joins the page; `arguments[0]` is a loopback server's address, `arguments[1]` a PDF's bytes in base64. */
  setup: string
}

const frames: FrameCase[] = [
  { name: 'a sandboxed frame (an opaque origin)', setup: `f.sandbox = 'allow-scripts'` },
  { name: 'a sandboxed frame given a document of its own', setup: `f.sandbox = 'allow-scripts'; f.srcdoc = '<p>inside</p>'` },
  {
    name: 'a blob frame of a PDF, as the preview once had',
    setup: `f.src = URL.createObjectURL(new Blob([Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0))], { type: 'application/pdf' }))`,
  },
  { name: 'a blob frame of a page', setup: `f.src = URL.createObjectURL(new Blob(['<p>inside</p>'], { type: 'text/html' }))` },
  { name: "the engine's own PDF viewer", setup: `f.src = 'webkit-pdfjs-viewer://pdfjs/web/viewer.html?file='` },
  { name: 'a frame of another origin', setup: `f.src = arguments[0] + '/api/health'` },
]

/**
 * Adds the frame named `arguments[2]` to the page; resolves once it has
 * loaded what it will load. A load the shell refuses outright fires no load
 * event: two seconds are plenty for one it let through.
 */
const addFrame = (setup: string) => `
  const done = arguments[arguments.length - 1]
  const f = document.createElement('iframe')
  f.name = arguments[2]
  ${setup}
  const grace = setTimeout(done, 2000)
  f.addEventListener('load', () => { clearTimeout(grace); done() })
  document.body.append(f)`

/**
 * Run inside a frame: what it sees of the bridge, and its attempts to use
 * it (its own handler, if it has one, and a request posted to the page in
 * the form the page's own requests take) to write `arguments[0]`.
 */
const probeFromFrame = `
  const path = arguments[0], id = arguments[1]
  const write = JSON.stringify({ cmd: 'fs.write_text_file', args: { path, contents: 'written from a frame' } })
  const seen = { address: location.href, handler: typeof window.webkit?.messageHandlers?.quorin }
  try { window.webkit?.messageHandlers?.quorin?.postMessage(write).catch(() => {}) } catch (e) {}
  for (const target of new Set([parent, top])) {
    try { target.postMessage({ quorinBridge: 'request', id, text: write }, '*') } catch (e) {}
  }
  return seen`

describe('the page bridge', () => {
  let app: DrivenApp
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  beforeAll(async () => {
    server = await startFixtureServer()
    app = await launchDriven()
    await waitFor('the sign-in page', () => app.session.execute('return !!document.getElementById("login-email")'))
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  it("answers the application's own page", async () => {
    const home = app.sandbox.env.HOME!
    expect(await pageCommand(app.session, 'app.version')).toEqual({ ok: true, value: expect.stringMatching(/^"\d+\.\d+\.\d+/) })
    const written = await pageCommand(app.session, 'fs.write_text_file', { path: join(home, 'from-the-page.txt'), contents: 'x' })
    expect(written.ok).toBe(true)
    expect(existsSync(join(home, 'from-the-page.txt'))).toBe(true)
    // A refusal comes back as the shell's error text.
    expect(await pageCommand(app.session, 'no.such.command')).toEqual({ ok: false, error: expect.stringContaining('no.such.command') })
  })

  it('gives no frame a handler, and takes no message of a frame for the page', async () => {
    const { session } = app
    const home = app.sandbox.env.HOME!
    const pdf = colouredPdf([58, 31, 224]).toString('base64')
    // Everything the page's own window hears from now on.
    await session.execute(`window.__heard = []; addEventListener('message', (e) => window.__heard.push(e.data))`)
    const seen: Record<string, unknown> = {}
    for (const [i, frame] of frames.entries()) {
      const name = `frame-${i}`
      await session.executeAsync(addFrame(frame.setup), server.url, pdf, name)
      await session.switchToFrame(await session.find(`iframe[name="${name}"]`))
      seen[frame.name] = await session.execute(probeFromFrame, join(home, `${name}.txt`), 9000 + i)
      await session.switchToFrame(null)
    }

    // The page's own call after the frames' is answered: theirs were taken
    // (or dropped) before it.
    expect((await pageCommand(session, 'fs.write_text_file', { path: join(home, 'after.txt'), contents: 'x' })).ok).toBe(true)
    for (const frame of frames) {
      // No handler in the frame, and nothing of the page's ever loaded there.
      expect(seen[frame.name], frame.name).toEqual({ address: 'about:blank', handler: 'undefined' })
    }
    for (const i of frames.keys()) expect(existsSync(join(home, `frame-${i}.txt`)), frames[i].name).toBe(false)
    const answers = await session.execute<{ id: number }[]>(`return window.__heard.filter((m) => m && m.quorinBridge === 'answer')`)
    expect(answers.filter((m) => m.id >= 9000)).toEqual([])
  })
})
