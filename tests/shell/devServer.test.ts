// A development build of the shell (configured with DEV_SERVER_URL): its
// window loads the pages from Vite's development server on loopback instead
// of the embedded build, the page may use the shell's bridge, and Vite's
// hot-reload socket connects. The build reuses the main build's embedded
// web assets, so after the first run only the configuration is compiled
// again (the port changes from run to run).

import { join } from 'node:path'
import { createServer, type ViteDevServer } from 'vite'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { freePort, launchDriven, makeSandbox, pageCommand, repoRoot, waitFor, type DrivenApp } from './harness'
import { buildShellVariant } from './updateBuilds'

const buildDir = join(repoRoot, 'build-dev-test')

let origin: string
let vite: ViteDevServer
let app: DrivenApp | undefined
let hotReloadSockets = 0

beforeAll(async () => {
  const port = await freePort()
  origin = `http://127.0.0.1:${port}`
  const binary = await buildShellVariant(buildDir, { DEV_SERVER_URL: origin })

  vite = await createServer({
    configFile: join(repoRoot, 'vite.config.ts'),
    // Its own optimised-dependency cache: scripts/dev.sh may be using the default one.
    cacheDir: join(buildDir, 'vite-cache'),
    server: { host: '127.0.0.1', port, strictPort: true },
    logLevel: 'error',
  })
  vite.ws.on('connection', () => hotReloadSockets++)
  await vite.listen()

  const sandbox = makeSandbox()
  sandbox.env.QUORIN_BINARY = binary
  // Returns once the page's bridge call has been answered.
  app = await launchDriven(sandbox)
}, 15 * 60_000)

afterAll(async () => {
  await app?.stop()
  await vite?.close()
})

describe('a development build', () => {
  it('shows the sign-in page as the development server serves it', async () => {
    const page = await waitFor(
      'the sign-in form',
      () =>
        app!.session.execute<{ href: string; viteClient: boolean } | null>(
          `return document.getElementById('login-email')
             ? { href: location.href, viteClient: !!document.querySelector('script[src="/@vite/client"]') }
             : null`,
        ),
      120_000,
    )
    expect(page).toEqual({ href: `${origin}/login`, viteClient: true })
  })

  it('lets the page call the shell', async () => {
    expect(await pageCommand(app!.session, 'app.version')).toEqual({ ok: true, value: '"0.1.9"' })
  })

  it("connects Vite's hot-reload socket", async () => {
    await waitFor("the page's hot-reload socket", () => hotReloadSockets > 0, 60_000)
  })
})
