// Runs the real program for end-to-end tests: each app gets its own HOME
// and XDG folders (so instances, storage and settings never meet), can be
// driven through WebKitWebDriver, and is stopped with everything it started.
// Needs a display (xvfb-run) and, for the session-bus cases, dbus-run-session.

import { execFile, spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, chmodSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { promisify } from 'node:util'
import { emptyCredentialStore } from './keyring'
import { WebDriverSession } from './webdriver'

const execFileAsync = promisify(execFile)
// A display tool that has not answered in this long is stuck: its test fails
// instead of waiting for ever.
const run = (file: string, args: string[]) => execFileAsync(file, args, { timeout: 30_000 })
const here = import.meta.dirname
export const repoRoot = resolve(here, '../..')
export const binary = join(repoRoot, 'build/shell/quorin')
export const distDir = join(repoRoot, 'dist')
export const artifactsDir = join(repoRoot, 'test-artifacts/shell')

/** Per-app folders and the environment that points the program at them. */
export interface Sandbox {
  root: string
  env: NodeJS.ProcessEnv
}

export interface SandboxOptions {
  /** Keep the session bus of the test run (default) or run without one. */
  sessionBus?: boolean
}

// The sandboxes made while a test runs, so that afterFailure.ts can end what
// a failed test left running.
let madeInTest: Set<Sandbox> | undefined
export const testSandboxes = {
  start(): void {
    madeInTest = new Set()
  },
  take(): Sandbox[] {
    const made = [...(madeInTest ?? [])]
    madeInTest = undefined
    return made
  },
}

export function makeSandbox(options: SandboxOptions = {}): Sandbox {
  // Short paths: the instance socket's path must fit a sockaddr_un.
  const root = mkdtempSync(join(tmpdir(), 'qs-'))
  const dirs = { HOME: 'home', XDG_RUNTIME_DIR: 'run', XDG_DATA_HOME: 'data', XDG_CACHE_HOME: 'cache', XDG_CONFIG_HOME: 'config' }
  const env: NodeJS.ProcessEnv = { ...process.env, QUORIN_TEST_DIR: root, QUORIN_BINARY: binary }
  for (const [name, dir] of Object.entries(dirs)) {
    const path = join(root, dir)
    mkdirSync(path, { recursive: true })
    env[name] = path
  }
  chmodSync(join(root, 'run'), 0o700)
  if (options.sessionBus === false) delete env.DBUS_SESSION_BUS_ADDRESS
  // The credential store belongs to the whole run: a new app starts signed out.
  else if (env.DBUS_SESSION_BUS_ADDRESS) emptyCredentialStore(env)
  const sandbox = { root, env }
  madeInTest?.add(sandbox)
  return sandbox
}

/**
 * Makes `record-url.sh` the desktop's default handler for web and mail
 * links inside the sandbox; what it is given lands in `openedUrls`.
 */
export function installRecordingBrowser(sandbox: Sandbox): void {
  const apps = join(sandbox.env.XDG_DATA_HOME!, 'applications')
  mkdirSync(apps, { recursive: true })
  writeFileSync(
    join(apps, 'quorin-test-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Recording browser',
      `Exec=${join(here, 'record-url.sh')} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;',
      '',
    ].join('\n'),
  )
  const schemes = ['http', 'https', 'mailto', 'tel']
  writeFileSync(
    join(sandbox.env.XDG_CONFIG_HOME!, 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `x-scheme-handler/${s}=quorin-test-browser.desktop`), ''].join('\n'),
  )
}

export function openedUrls(sandbox: Sandbox): string[] {
  const file = join(sandbox.root, 'opened-urls')
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : []
}

/** A program started directly, without a driver. */
export interface LaunchedProcess {
  child: ChildProcess
  exit: Promise<number | null>
  output: () => string
}

export function launch(sandbox: Sandbox, args: string[] = []): LaunchedProcess {
  const child = spawn(binary, args, { env: sandbox.env, stdio: ['ignore', 'pipe', 'pipe'] })
  let output = ''
  child.stdout!.on('data', (d) => (output += d))
  child.stderr!.on('data', (d) => (output += d))
  const exit = new Promise<number | null>((res) => child.on('exit', (code) => res(code)))
  return { child, exit, output: () => output }
}

/** The program started by WebKitWebDriver with `--automation`, and its session. */
export interface DrivenApp {
  sandbox: Sandbox
  session: WebDriverSession
  /** pid of the program (not of the driver). */
  pid(): number
  /** Resolves with the program's exit code once it has ended. */
  exited(): Promise<number>
  /** Ends the program and everything else of its sandbox; the sandbox goes too unless kept for a later launch. */
  stop(options?: { keepSandbox?: boolean }): Promise<void>
}

export async function freePort(): Promise<number> {
  return new Promise((res, rej) => {
    const server = createServer()
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      server.close(() => (typeof address === 'object' && address ? res(address.port) : rej(new Error('no port'))))
    })
  })
}

type Truthy<T> = Exclude<T, false | 0 | '' | null | undefined>

/** Polls `probe` until it gives a truthy value (an empty list counts as none). */
export async function waitFor<T>(what: string, probe: () => T | Promise<T>, timeoutMs = 20_000): Promise<Truthy<T>> {
  const deadline = Date.now() + timeoutMs
  let last: unknown
  for (;;) {
    try {
      const value = await probe()
      if (value && !(Array.isArray(value) && value.length === 0)) return value as Truthy<T>
    } catch (e) {
      last = e
    }
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}${last ? `: ${last}` : ''}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

export async function launchDriven(sandbox: Sandbox = makeSandbox(), args: string[] = []): Promise<DrivenApp> {
  const port = await freePort()
  spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { env: sandbox.env, stdio: 'ignore' })
  const base = `http://127.0.0.1:${port}`
  const pidFile = join(sandbox.root, 'pid')
  const exitFile = join(sandbox.root, 'exit-code')
  let session: WebDriverSession
  let pid: number
  try {
    await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok)
    session = await WebDriverSession.create(base, {
      'webkitgtk:browserOptions': { binary: join(here, 'launch-recorded.sh'), args: ['--automation', ...args] },
    })
    pid = Number(readFileSync(pidFile, 'utf8'))
    // The shell answers its pages once its windows, shortcut and tray are set up.
    await waitFor('the start page', async () => (await pageCommand(session, 'app.version')).ok)
  } catch (e) {
    // The caller gets no app to stop: a program left running would keep
    // its windows and its shortcut's key grab in the display of later tests.
    await endProcesses(sandbox).catch(() => undefined)
    throw e
  }
  return {
    sandbox,
    session,
    pid: () => pid,
    exited: () => waitFor('the program to end', () => existsSync(exitFile)).then(() => Number(readFileSync(exitFile, 'utf8'))),
    async stop({ keepSandbox = false } = {}) {
      await session.delete().catch(() => undefined)
      if (!keepSandbox) return removeSandbox(sandbox)
      await endProcesses(sandbox)
      rmSync(exitFile, { force: true })
      rmSync(pidFile, { force: true })
    },
  }
}

/**
 * The processes that run with this sandbox's environment: its programs
 * (restarted ones included), their web processes, its drivers.
 */
function processesOf(sandbox: Sandbox): number[] {
  const marker = `QUORIN_TEST_DIR=${sandbox.root}`
  const pids: number[] = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker)) pids.push(Number(entry))
    } catch {
      // ended meanwhile
    }
  }
  return pids
}

/**
 * Ends every process of the sandbox and waits until they have all gone, so
 * that nothing holds its single-instance lock or writes into its folders
 * any more.
 */
export async function endProcesses(sandbox: Sandbox): Promise<void> {
  const signal = (name: NodeJS.Signals) => {
    for (const pid of processesOf(sandbox)) {
      try {
        process.kill(pid, name)
      } catch {
        // ended meanwhile
      }
    }
  }
  const ended = () => processesOf(sandbox).length === 0
  signal('SIGTERM')
  await waitFor("the sandbox's processes to end", ended).catch(() => {
    signal('SIGKILL')
    return waitFor("the sandbox's processes to be killed", ended)
  })
  // The display drops the windows of a program that has ended a moment later.
  if (process.env.DISPLAY) await waitFor('the windows of ended programs to go', async () => !(await windowOfEndedProcess()))
}

/**
 * Kills every process of the sandbox at once with SIGKILL (a crash, or the
 * whole process tree killed): nothing gets to save or flush. Resolves once
 * they have all gone.
 */
export async function killProcesses(sandbox: Sandbox): Promise<void> {
  for (const pid of processesOf(sandbox)) {
    try {
      process.kill(pid, 'SIGKILL')
    } catch {
      // ended meanwhile
    }
  }
  await waitFor("the sandbox's processes to be killed", () => processesOf(sandbox).length === 0)
}

function isRunning(pid: number): boolean {
  try {
    // The state follows the parenthesised name; a zombie has ended.
    return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'))
  } catch {
    return false
  }
}

/** A window on screen whose program has ended, if there is one. */
async function windowOfEndedProcess(): Promise<string | undefined> {
  for (const window of await searchWindows(['--name', '.*'])) {
    const pid = await windowPid(window)
    if (pid && !isRunning(pid)) return window
  }
}

/** Ends the sandbox's processes, then removes its folders. */
export async function removeSandbox(sandbox: Sandbox): Promise<void> {
  await endProcesses(sandbox)
  rmSync(sandbox.root, { recursive: true, force: true })
}

/**
 * A WebDriver session on a program that is already running with
 * `--automation` and was not started by this driver: one that a driven
 * program started again (a restart) and that inherited its inspector
 * address. Always `stop()` it; that ends the driver, not the program.
 */
export async function attachDriven(sandbox: Sandbox, pid: number): Promise<{ session: WebDriverSession; stop(): Promise<void> }> {
  const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
  const inspector = environment.find((e) => e.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1]
  if (!inspector) throw new Error(`process ${pid} has no inspector address`)
  const port = await freePort()
  const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { env: sandbox.env, stdio: 'ignore' })
  const base = `http://127.0.0.1:${port}`
  await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok)
  const session = await waitFor('a session on the running program', () =>
    WebDriverSession.create(base, { 'webkitgtk:browserOptions': { targetAddress: inspector } }),
  )
  return {
    session,
    async stop() {
      await session.delete().catch(() => undefined)
      driver.kill('SIGTERM')
    },
  }
}

/**
 * Switches the driver to the quick-note window's page (the page that is not
 * the main window's `main`) once that page has loaded; resolves with its
 * handle.
 */
export async function switchToQuickNote(session: WebDriverSession, main: string): Promise<string> {
  const handle = await waitFor('the quick-note page', async () => (await session.windowHandles()).find((h) => h !== main))
  await session.switchToWindow(handle)
  await waitFor('the quick-note page to load', () =>
    session.execute<boolean>('return location.href === "quorin://app/quick-note.html" && document.readyState === "complete"'),
  )
  return handle
}

/**
 * Visible top-level windows with exactly this title; with `pid`, only the
 * windows of that process.
 */
export async function visibleWindows(title: string, pid?: number): Promise<string[]> {
  return searchWindows([...(pid ? ['--pid', String(pid)] : []), '--name', `^${title}$`])
}

/** Visible windows of the process `pid`, whatever their titles (a menu's, say). */
export function visibleWindowsOf(pid: number): Promise<string[]> {
  return searchWindows(['--pid', String(pid)])
}

// xdotool takes a pattern (after --name) last.
async function searchWindows(criteria: string[]): Promise<string[]> {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--all', ...criteria])
    return stdout.split('\n').filter(Boolean)
  } catch {
    return [] // xdotool exits 1 when nothing matches
  }
}

/** The process a window belongs to; 0 once the window has gone. */
export async function windowPid(window: string): Promise<number> {
  try {
    const { stdout } = await run('xdotool', ['getwindowpid', window])
    return Number(stdout.trim())
  } catch {
    return 0
  }
}

/** Restarts the driven program from its page; resolves with the pid of the process that replaced it. */
export async function restartFromPage(app: DrivenApp): Promise<number> {
  void pageCommand(app.session, 'process.restart').catch(() => undefined)
  return restartedProcess(app)
}

/** Waits until the driven program has restarted itself; resolves with the pid of the process that replaced it. */
export async function restartedProcess(app: DrivenApp): Promise<number> {
  const code = await app.exited()
  if (code !== 0) throw new Error(`the program ended with ${code} on restart`)
  return waitFor('the restarted main window', async () => {
    for (const pid of processesOf(app.sandbox)) {
      if (pid !== app.pid() && (await visibleWindows('Quorin', pid)).length > 0) return pid
    }
  })
}

/**
 * Saves a picture of the whole display under test-artifacts/shell/, after
 * the pages of `session` (if given) have painted.
 */
export async function screenshot(name: string, session?: WebDriverSession): Promise<string> {
  if (session) {
    await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))')
    // The view shows a frame a moment after the page has drawn it.
    await new Promise((r) => setTimeout(r, 500))
  }
  mkdirSync(artifactsDir, { recursive: true })
  const file = join(artifactsDir, `${name}.png`)
  await run('import', ['-display', process.env.DISPLAY ?? ':0', '-window', 'root', file])
  return file
}

/** Posts a command to the shell from the page, as the bridge does; resolves with {ok, value|error}. */
export function pageCommand(session: WebDriverSession, cmd: string, args: Record<string, unknown> = {}) {
  return session.executeAsync<{ ok: boolean; value?: string; error?: string }>(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.quorin.postMessage(JSON.stringify({ cmd: arguments[0], args: arguments[1] }))
       .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e && e.message || e) }))`,
    cmd,
    args,
  )
}
