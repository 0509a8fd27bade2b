// The program as built, started by WebKitWebDriver with `--automation` in
// fresh folders and signed in against a fixture server on loopback: what the
// benchmarks that drive the real shell share. Run under
// `xvfb-run -a dbus-run-session`.
import { spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { DEMO_EMAIL, DEMO_PASSWORD } from '../tests/fixture-server/routes/auth.mjs'
import { startCredentialStore, waitFor } from './shellRuns.mjs'

async function freePort() {
  return new Promise((res) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => res(port))
    })
  })
}

/** Just the WebDriver calls the benchmarks need. */
function webDriver(base) {
  let id = ''
  const call = async (method, path, body) => {
    const res = await fetch(base + path, { method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body) })
    const json = await res.json()
    if (!res.ok) throw new Error(`${json.value?.error}: ${json.value?.message}`)
    return json.value
  }
  return {
    async start(capabilities) {
      id = (await call('POST', '/session', { capabilities: { alwaysMatch: capabilities } })).sessionId
      await call('POST', `/session/${id}/timeouts`, { script: 600_000 })
    },
    execute: (script, ...args) => call('POST', `/session/${id}/execute/sync`, { script, args }),
    executeAsync: (script, ...args) => call('POST', `/session/${id}/execute/async`, { script, args }),
    end: () => call('DELETE', `/session/${id}`).catch(() => undefined),
  }
}

/**
 * Starts `binary` signed in as the demo user of `api` and resolves, once
 * `readySelector` is on the page, with the WebDriver session, the driver's
 * pid and `close`, which ends the program and removes its folders.
 */
export async function startSignedInShell({ binary, api, readySelector, folderPrefix = 'qb-shell-' }) {
  const root = mkdtempSync(join(tmpdir(), folderPrefix))
  const env = { ...process.env }
  for (const [name, dir] of Object.entries({ HOME: 'home', XDG_RUNTIME_DIR: 'run', XDG_DATA_HOME: 'data', XDG_CACHE_HOME: 'cache', XDG_CONFIG_HOME: 'config' })) {
    mkdirSync(join(root, dir), { recursive: true, mode: 0o700 })
    env[name] = join(root, dir)
  }
  const stopCredentialStore = await startCredentialStore()
  const port = await freePort()
  const driverProcess = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' })
  const driver = webDriver(`http://127.0.0.1:${port}`)
  const close = async () => {
    await driver.end()
    driverProcess.kill('SIGTERM')
    stopCredentialStore()
    // The web process may still be writing its caches as it ends.
    rmSync(root, { recursive: true, force: true, maxRetries: 10 })
  }
  try {
    await waitFor('WebKitWebDriver', async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok)
    await driver.start({ 'webkitgtk:browserOptions': { binary, args: ['--automation'] } })
    await driver.executeAsync(
      `const [server, email, password, ready, done] = arguments
      const until = async (f) => { while (!f()) await new Promise((r) => setTimeout(r, 50)) }
      const fill = (id, text) => { const el = document.getElementById(id); el.value = text; el.dispatchEvent(new Event('input', { bubbles: true })) }
      until(() => document.getElementById('login-email')).then(async () => {
        fill('login-server-url', server)
        fill('login-email', email)
        fill('login-password', password)
        document.querySelector('.login-form button[type="submit"]').click()
        await until(() => document.querySelector(ready))
        done()
      })`,
      api.url,
      DEMO_EMAIL,
      DEMO_PASSWORD,
      readySelector,
    )
  } catch (e) {
    await close()
    throw e
  }
  // The driver started the program: everything of the shell runs below it.
  return { driver, close, driverPid: driverProcess.pid }
}
