// The pages run only the application's own script files. Markup that gets
// into a page (a note's content, a server's answer) runs nothing there, so
// it cannot use the shell's bridge (tokens, files, start at login); and the
// program's own pages still do all they do under that rule.

import { existsSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { distDir, launchDriven, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

type Server = Awaited<ReturnType<typeof startFixtureServer>>

/**
 * Counts, from now on, the page's calls to the shell by command, and the
 * policy's refusals by directive; `window.__ran` is what any handler below
 * would set.
 */
const watchPage = `
  const handler = window.webkit.messageHandlers.quorin
  const post = handler.postMessage.bind(handler)
  window.__calls = []
  handler.postMessage = (text) => { window.__calls.push(JSON.parse(text).cmd); return post(text) }
  window.__refused = []
  document.addEventListener('securitypolicyviolation', (e) => window.__refused.push(e.effectiveDirective))`

/** Resolves once an image of this address, watched from script, has failed: the same address's inline handlers would have run by then. */
const afterFailedImage = `
  const done = arguments[arguments.length - 1]
  const probe = new Image()
  probe.addEventListener('error', () => setTimeout(() => done(true), 50))
  probe.src = arguments[0]`

describe('scripts in the pages', () => {
  let server: Server
  let app: DrivenApp
  beforeAll(async () => {
    server = await startFixtureServer()
    app = await launchDriven()
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  async function openNote(id: string, title: string) {
    await app.session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${id}`)
    await waitFor(`the note "${title}"`, () => app.session.execute('return document.querySelector(".note-title")?.value === arguments[0]', title))
  }

  it('refuses inline handlers, javascript: links, eval and framing, on the sign-in page already', async () => {
    const { session } = app
    await waitFor('the sign-in page', () => session.execute('return !!document.getElementById("login-email")'))
    await session.execute(`window.__refused = []
      document.addEventListener('securitypolicyviolation', (e) => window.__refused.push(e.effectiveDirective))`)
    const outcome = await session.executeAsync<Record<string, unknown>>(`
      const done = arguments[arguments.length - 1]
      const seen = (target, type) => new Promise((resolve) => target.addEventListener(type, resolve, { once: true }))
      const box = document.createElement('div')
      box.innerHTML = '<img id="h1" src="/nothing.png" onerror="window.__ran = 1">' +
        '<button id="h2" onclick="window.__ran = 2">b</button>' +
        '<a id="h3" href="javascript:window.__ran=3">a</a>' +
        '<svg><image href="/nothing.png" onerror="window.__ran = 4"></image></svg>'
      document.body.append(box)
      // Listeners of the test's own on the same elements, added after the
      // handler attributes: when they run, those handlers have had their turn.
      const handlersHadTheirTurn = [seen(box.querySelector('#h1'), 'error'), seen(box.querySelector('image'), 'error')]
      document.getElementById('h2').click()
      document.getElementById('h3').click()
      const script = document.createElement('script')
      script.textContent = 'window.__ran = 5'
      document.body.append(script)
      let evaluated = 'ran'
      try { eval('window.__ran = 6') } catch (e) { evaluated = e.name }
      let constructed = 'ran'
      try { new Function('window.__ran = 7')() } catch (e) { constructed = e.name }
      // The application's own page, in a frame of itself.
      const frame = document.createElement('iframe')
      frame.src = '/login'
      document.body.append(frame)
      // The frame's navigation is decided before any request of it goes
      // out: an image asked for after it has failed once that is over.
      const probe = new Image()
      handlersHadTheirTurn.push(seen(probe, 'error'))
      probe.src = '/nothing.png'
      // A refused javascript: link is reported after the fact, as the refused
      // script element is; one that ran would have set __ran instead.
      handlersHadTheirTurn.push(new Promise((resolve) => {
        const check = () => (window.__ran !== undefined || window.__refused.filter((d) => d === 'script-src-elem').length >= 2 ? resolve() : setTimeout(check, 10))
        check()
      }))
      Promise.all(handlersHadTheirTurn).then(() => {
        done({ ran: window.__ran ?? null, evaluated, constructed, framed: frame.contentWindow.location.href })
      })`)
    expect(outcome).toEqual({ ran: null, evaluated: 'EvalError', constructed: 'EvalError', framed: 'about:blank' })
    expect(await session.execute('return window.__refused')).toEqual(expect.arrayContaining(['script-src-attr', 'script-src-elem']))
  })

  it("a note's stored handlers run nothing in the source view: no token read, no file written", async () => {
    const { session } = app
    const home = app.sandbox.env.HOME!
    const stolen = join(home, 'stolen.txt')
    // What each payload would do: read a token through the bridge and write it into a file.
    const steal = (n: number) =>
      `window.__ran=${n};window.webkit.messageHandlers.quorin.postMessage(JSON.stringify({cmd:'token.read',args:{entry:'refresh_token'}}))` +
      `.then(function(t){return window.webkit.messageHandlers.quorin.postMessage(JSON.stringify({cmd:'fs.write_text_file',args:{path:'${stolen}',contents:String(t)}}))})`
    const hostile = [
      `<p>Before</p><img src="x" onerror="${steal(1)}">`,
      `<details open ontoggle="${steal(2)}"><summary>s</summary>d</details>`,
      `<svg><image href="x" onerror="${steal(3)}"></image></svg>`,
      `<p onmouseover="${steal(4)}">After</p>`,
    ].join('')
    let first = ''
    let second = ''
    server.seed((data: unknown) => {
      const user = findUserByEmail(data, DEMO_EMAIL)
      first = createNoteRecord(data, user, { title: 'Planted one', content: hostile }).id
      second = createNoteRecord(data, user, { title: 'Planted two', content: hostile.replaceAll('x"', 'y"').replace('Before', 'Second') }).id
    })
    await signIn(app, server.url)
    await session.execute(watchPage)

    await openNote(first, 'Planted one')
    await session.click(await session.find('button[title="Toggle Markdown source"]'))
    const source = () => session.execute<string>(`return document.querySelector('textarea[aria-label="Markdown source"]')?.value ?? ''`)
    await waitFor('the Markdown source', async () => (await source()).includes('Before'))
    // Another note while the source view is on.
    await openNote(second, 'Planted two')
    await waitFor('its Markdown source', async () => (await source()).includes('Second'))
    await session.executeAsync(afterFailedImage, 'x')
    await session.executeAsync(afterFailedImage, 'y')

    expect(await session.execute('return window.__ran ?? null')).toBe(null)
    const calls = await session.execute<string[]>('return window.__calls')
    expect(calls.filter((c) => c.startsWith('token.') || c.startsWith('fs.'))).toEqual([])
    expect(existsSync(stolen)).toBe(false)
  })

  it("runs the program's own pages under the rule: formulas, diagrams, dialogs, the QR code, a worker, the public page", async () => {
    const { session } = app
    let id = ''
    server.seed((data: unknown) => {
      id = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), {
        title: 'Drawn',
        content:
          '<div latex="x^2+1" data-math-block="" class="math-block">x^2+1</div>' +
          '<div code="graph TD\n  A--&gt;B" data-mermaid="" class="mermaid-block"></div><p>Text</p>',
      }).id
    })
    // Signed in by the test before.
    await session.execute(watchPage)
    await openNote(id, 'Drawn')
    await waitFor('the formula', () => session.execute('return !!document.querySelector(".math-block-view .katex")'))
    await waitFor('the diagram', () => session.execute('return !!document.querySelector(".mermaid-block-view .mermaid-svg svg g")'), 60_000)

    // A dialog of the UI library, with the styles it writes itself.
    await session.click(await session.find('button[title="Delete"]'))
    await waitFor('the confirmation', () => session.execute('return document.querySelector(".p-confirmdialog")?.textContent.includes(arguments[0])', 'Delete "Drawn"?'))
    await session.click(await session.find('.p-confirmdialog-reject-button'))
    await waitFor('the confirmation to close', () => session.execute('return !document.querySelector(".p-confirmdialog")'))

    await session.click(await session.find('button[title="Share"]'))
    await waitFor('the share dialog', () => session.execute('return !!document.querySelector(".share-dialog [role=switch]")'))
    await session.click(await session.find('.share-dialog [role=switch]'))
    await waitFor('the QR code', () =>
      session.execute(`const c = document.querySelector('.share-dialog canvas'); if (!c || !c.width) return false
        const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data
        let dark = 0; for (let i = 0; i < px.length; i += 4) if (px[i] < 50) dark++
        return dark > 100`),
    )

    // A worker of the program's own, asking the notes server itself.
    const worker = readdirSync(join(distDir, 'assets')).find((f) => /^jsonParseWorker-.*\.js$/.test(f))!
    const answered = await session.executeAsync<Record<string, unknown>>(
      `const done = arguments[arguments.length - 1]
       const w = new Worker(arguments[0], { type: 'module' })
       const answers = {}
       w.onerror = (e) => done({ error: String(e.message) })
       w.onmessage = (e) => { if (e.data.id) answers[e.data.id] = e.data; if (answers[1] && answers[2]) done(answers) }
       w.postMessage({ id: 1, args: null, chunks: [new TextEncoder().encode('{"a":1}').buffer], end: true })
       w.postMessage({ id: 2, args: null, fetch: { url: arguments[1] + '/api/health', init: { method: 'GET', headers: {} }, timeoutMs: 10000 } })`,
      `/assets/${worker}`,
      server.url,
    )
    expect(answered).toEqual({ 1: { id: 1, value: { a: 1 } }, 2: expect.objectContaining({ id: 2, value: expect.anything() }) })

    const token = await waitFor('the share token', () => session.execute<string>('return document.getElementById("share-link")?.value.split("/public/")[1]'))
    await session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/public/${token}`)
    await waitFor('the public page', () =>
      session.execute('return document.querySelector(".public-title")?.textContent.includes("Drawn") && document.body.textContent.includes("Text")'),
    )

    expect(await session.execute('return window.__refused')).toEqual([])
  })
})

