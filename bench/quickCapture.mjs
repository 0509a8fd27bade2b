// Quick capture in the real program, with real X key events (xdotool):
//  - the shortcut to the text area focused: Ctrl+Space is sent while the
//    quick-note window waits hidden with its page loaded, and the page notes
//    when its text area has the keyboard focus (the window's focus event with
//    the text area as the focused element);
//  - keys typed after the shortcut: Ctrl+Space, a pause, then 12 characters,
//    and how many of them reach the text area.
// The program is started by WebKitWebDriver (with --automation) in fresh
// folders; the driver installs the page's listener and reads the text area.
// The shortcut of the first figure comes from xKeySender.py, which keeps
// running and notes the time just before it sends the keys, so the figure
// holds no process start; the other keys come from xdotool.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/quickCapture.mjs [--runs 20] [--tries 10] [--binary PATH]
//
// `--binary` measures another build of the program (the one before a change)
// instead of build/shell/quorin.

import { execFile, spawn } from 'node:child_process'
import { createInterface } from 'node:readline'
import { join, resolve } from 'node:path'
import { promisify } from 'node:util'
import { launchCold, median, repo, runsArgument, sorted, waitFor } from './shellRuns.mjs'

const run = promisify(execFile)
const binaryAt = process.argv.indexOf('--binary')
const binary = binaryAt >= 0 ? resolve(process.argv[binaryAt + 1]) : join(repo, 'build/shell/quorin')
const presses = runsArgument(20)
const triesAt = process.argv.indexOf('--tries')
const tries = (triesAt >= 0 && Number(process.argv[triesAt + 1])) || 10
const typed = 'note 4 Ana!?'  // 12 characters, some with Shift
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const p95 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)]

/** How many characters of `sent` arrived in `got`, in order (longest common subsequence). */
function inOrder(sent, got) {
  let row = new Array(got.length + 1).fill(0)
  for (const c of sent) {
    const next = [0]
    for (let j = 1; j <= got.length; j++) next[j] = c === got[j - 1] ? row[j - 1] + 1 : Math.max(row[j], next[j - 1])
    row = next
  }
  return row[got.length]
}


async function driverSession() {
  const port = 4400 + Math.floor(Math.random() * 1000)
  const driver = launchCold('/usr/bin/WebKitWebDriver', [`--port=${port}`])
  const base = `http://127.0.0.1:${port}`
  await waitFor('the driver', async () => (await fetch(`${base}/status`)).ok)
  const call = async (method, path, body) => {
    const res = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await res.json()
    if (!res.ok) throw new Error(`${json.value?.error}: ${json.value?.message}`)
    return json.value
  }
  const { sessionId } = await call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
  })
  const s = (method, path, body) => call(method, `/session/${sessionId}${path}`, body)
  return {
    execute: (script, ...args) => s('POST', '/execute/sync', { script, args }),
    handles: () => s('GET', '/window/handles'),
    handle: () => s('GET', '/window'),
    switchTo: (handle) => s('POST', '/window', { handle }),
    async stop() {
      await s('DELETE', '').catch(() => undefined)
      await driver.stop()
    },
  }
}

const quickNoteVisible = async () => {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Quick Note$'])
    return stdout.trim() !== ''
  } catch {
    return false
  }
}

/** The driver on the hidden, loaded quick-note page (not `closed`); resolves with its handle. */
async function readyQuickNote(session, main, closed) {
  const handle = await waitFor('the quick-note page', async () =>
    (await session.handles()).find((h) => h !== main && !closed.has(h)),
  )
  await session.switchTo(handle)
  await waitFor('the quick-note page to load', () =>
    session.execute('return location.pathname === "/quick-note.html" && document.readyState === "complete" && document.activeElement.id === "noteContent"'),
  )
  if (await quickNoteVisible()) throw new Error('the quick-note window is already on screen')
  return handle
}

/** Escape in the page closes the window; waits until it has gone. */
async function closeQuickNote(session, main, handle, closed) {
  await run('xdotool', ['key', 'Escape'])
  await waitFor('the window to close', async () => !(await quickNoteVisible()))
  closed.add(handle)
  await session.switchTo(main)
}

/** Sends `keys` as X key events; resolves with the wall-clock time they went out. */
function keySender() {
  const child = spawn('python3', [join(repo, 'bench/xKeySender.py')], { stdio: ['pipe', 'pipe', 'inherit'] })
  const lines = createInterface({ input: child.stdout })
  const answers = []
  lines.on('line', (line) => answers.shift()?.(Number(line)))
  return {
    send: (keys) =>
      new Promise((resolve) => {
        answers.push(resolve)
        child.stdin.write(`${keys}\n`)
      }),
    stop: () => child.kill(),
  }
}

const keys = keySender()
const session = await driverSession()
try {
  const main = await session.handle()
  const closed = new Set()

  // The shortcut to the text area focused.
  const focusMs = []
  for (let i = 0; i < presses; i++) {
    const handle = await readyQuickNote(session, main, closed)
    await session.execute(`
      window.__focusedAt = null
      window.addEventListener('focus', () => {
        if (document.activeElement === document.getElementById('noteContent')) window.__focusedAt = performance.timeOrigin + performance.now()
      }, { once: true })`)
    const sentAt = await keys.send('ctrl+space')
    const focusedAt = await waitFor('the text area focused', () => session.execute('return window.__focusedAt'))
    focusMs.push(focusedAt - sentAt)
    await closeQuickNote(session, main, handle, closed)
  }

  // Keys typed after the shortcut, at once and after 150 ms.
  const arrived = {}
  for (const pauseMs of [0, 150]) {
    arrived[pauseMs] = []
    for (let i = 0; i < tries; i++) {
      const handle = await readyQuickNote(session, main, closed)
      await session.switchTo(main)
      await run('xdotool', ['key', 'ctrl+space'])
      await sleep(pauseMs)
      await run('xdotool', ['type', '--delay', '12', typed])
      await session.switchTo(handle)
      // Whatever has arrived once the text area has been still for 500 ms.
      let text = ''
      let stillSince = Date.now()
      while (Date.now() - stillSince < 500) {
        const now = await session.execute('return document.getElementById("noteContent").value')
        if (now !== text) {
          text = now
          stillSince = Date.now()
        }
        await sleep(50)
      }
      arrived[pauseMs].push(inOrder(typed, text))
      await closeQuickNote(session, main, handle, closed)
    }
  }

  const figures = (xs) => `${Math.round(sorted(xs)[0])} / ${Math.round(median(xs))} / ${Math.round(p95(xs))} / ${Math.round(sorted(xs).at(-1))} ms`
  console.log(`Ctrl+Space to the text area focused, ${presses} presses, min / median / p95 / max: ${figures(focusMs)}`)
  console.log(`  each press, in order: ${focusMs.map((ms) => Math.round(ms)).join(", ")} ms`)
  for (const [pauseMs, counts] of Object.entries(arrived)) {
    const total = counts.reduce((a, b) => a + b, 0)
    const lossy = counts.filter((c) => c < typed.length).length
    console.log(`typed ${pauseMs} ms after Ctrl+Space: ${total} of ${tries * typed.length} characters arrived; ${lossy} of ${tries} tries lost some`)
  }
} finally {
  keys.stop()
  await session.stop()
}
