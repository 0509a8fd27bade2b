import { execFile } from 'node:child_process'
import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { distDir, launch, launchDriven, makeSandbox, removeSandbox, screenshot, visibleWindows, waitFor, type DrivenApp } from './harness'

/** The colour ("#1E1E1E") that the screen shows at x, y of a window. */
async function colourAt(window: string, x: number, y: number): Promise<string> {
  const { stdout } = await promisify(execFile)('import', [
    '-display', process.env.DISPLAY ?? ':0', '-window', window, '-crop', `1x1+${x}+${y}`, '+repage', '-depth', '8', 'txt:-',
  ])
  return stdout.match(/#[0-9A-F]{6}/i)?.[0].toUpperCase() ?? stdout
}

// What the page at an address turned out to be, once its document is
// parsed (on a busy machine the head can be in while the body is not). The
// address is the one the document was loaded from: a signed-out page moves
// on to the sign-in route afterwards.
async function pageAt(app: DrivenApp, url: string) {
  await app.session.navigate(url)
  return waitFor(`the page at ${url}`, async () => {
    const { parsed, ...page } = await app.session.execute<{ href: string; title: string; hasApp: boolean; parsed: boolean }>(
      `return { href: performance.getEntriesByType('navigation')[0]?.name, title: document.title,
                hasApp: !!document.getElementById('app'), parsed: document.readyState !== 'loading' }`,
    )
    return parsed && page.href === url && page
  })
}

describe('the main window', () => {
  let app: DrivenApp
  beforeAll(async () => {
    app = await launchDriven()
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('opens the start page at the application origin, titled, centred, 1200 x 800', async () => {
    expect(await app.session.url()).toMatch(/^quorin:\/\/app\//)
    expect(await app.session.title()).toBe('Quorin')
    // The display is 1600 x 1000 (test.sh), and there is no window manager to move it.
    expect(await app.session.windowRect()).toEqual({ x: 200, y: 100, width: 1200, height: 800 })
    await screenshot('main-window')
  })

  it('paints the start page background from the moment the window maps, never an empty window', async () => {
    const sandbox = makeSandbox()
    try {
      const started = launch(sandbox)
      const [window] = await waitFor('the main window', () => visibleWindows('Quorin', started.child.pid), 30_000)
      // Looks taken while the page loads (or once it has drawn): a point at
      // the left edge, beside the sign-in form, is the page's colour in each.
      const seen = new Set<string>()
      for (let i = 0; i < 5; i++) seen.add(await colourAt(window, 10, 400))
      expect([...seen]).toEqual(['#1E1E1E'])
    } finally {
      await removeSandbox(sandbox)
    }
  })

  it.each(['quorin://app/', 'quorin://app/notes/6f1c2a9e', 'quorin://app/settings/', 'quorin://app/Index.html'])(
    'answers %s with the start page, keeping the address',
    async (url) => {
      const page = await pageAt(app, url)
      expect(page).toEqual({ href: url, title: 'Quorin', hasApp: true })
    },
  )

  it.runIf(existsSync(join(distDir, 'quick-note.html')))('answers /quick-note with the quick-note page', async () => {
    const page = await pageAt(app, 'quorin://app/quick-note')
    expect(page.hasApp).toBe(false)
    expect(page.title).toBe('Quick Note')
  })

  it('serves assets with their types and the content security policy', async () => {
    await app.session.navigate('quorin://app/')
    const answers = await app.session.executeAsync<Record<string, string | null>[]>(
      `const done = arguments[0];
       Promise.all(['/notes_icon.png', '/THIRD_PARTY_LICENSES.md', '/assets/none-00000000.js'].map(async (path) => {
         const r = await fetch(path)
         return { path, status: String(r.status), type: r.headers.get('content-type'),
                  csp: r.headers.get('content-security-policy') }
       })).then(done, (e) => done(String(e)))`,
    )
    // Pages and the files their workers and frames load alike.
    const csp = expect.stringContaining("script-src 'self';")
    expect(answers).toEqual([
      { path: '/notes_icon.png', status: '200', type: 'image/png', csp },
      { path: '/THIRD_PARTY_LICENSES.md', status: '200', type: 'text/html', csp },
      { path: '/assets/none-00000000.js', status: '200', type: 'text/html', csp },
    ])
  })
})
