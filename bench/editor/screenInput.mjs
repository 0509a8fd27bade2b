#!/usr/bin/env node
// Keys and the wheel in the 1 MB note as a user meets them, the shell against
// Chromium on the same page (not a test): real X events (XTEST, through
// `xKeySender.py`) and the screen's repaint seen from outside the program (X
// DAMAGE on the root window, `windowDamage.c`), beside the page's own marks.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor/screenInput.mjs \
//     [--rounds 2] [--keys 30] [--notches 30] [--burst 90] [--sides shell,chromium] [--binary path/to/quorin]
//
// Each round starts each side in turn (the shell as built, by WebKitWebDriver
// with `--automation`; Chromium with a window on the same X screen, 1200 x
// 800, not headless) signed in to the fixture server with the long note, opens
// it, and then
//   - types `--keys` keys at the end of its first block, one at a time: key
//     sent to the page's key event, to the page's next frame (a task queued
//     from the next animation frame) and to the first repaint on the screen
//     after the page had the key. The caret's blinking restarts with each key,
//     so a repaint in that short time is the key's;
//   - turns the wheel one notch at a time over the note (`--notches`, 300 ms
//     apart): notch sent to the page's wheel event and its next frame, and to
//     the first repaint on the screen;
//   - turns it `--burst` notches, one every 16.7 ms, as a quick flick: the
//     gaps between the page's frames and between the screen's repaints (the
//     rectangles of one repaint come within 4 ms of each other).
// Only one program is on the screen at a time, so every repaint is its own.
// Prints min / median / p95 / max per side and writes
// bench/results/screen-input.json.
import { execFile, execFileSync, spawn } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { parseArgs, promisify } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { out, repo, waitFor } from '../shellRuns.mjs'
import { signedInPage } from '../signedInPage.mjs'
import { seedEditorNotes, startEditorShell } from './editorAccount.mjs'
import { END_MARKER } from './largeNote.mjs'
import { openAndTime, stats } from './pageTiming.mjs'

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '2' },
    keys: { type: 'string', default: '30' },
    notches: { type: 'string', default: '30' },
    burst: { type: 'string', default: '90' },
    sides: { type: 'string', default: 'shell,chromium' },
    binary: { type: 'string' },
  },
})
const ROUNDS = Number(values.rounds)
const KEYS = Number(values.keys)
const NOTCHES = Number(values.notches)
const BURST = Number(values.burst)
const SIDES = values.sides.split(',')
const binary = values.binary ? resolve(values.binary) : join(repo, 'build/shell/quorin')
const sh = promisify(execFile)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

mkdirSync(out, { recursive: true })
const damageTool = join(out, 'windowDamage')
execFileSync('cc', ['-O2', '-o', damageTool, join(repo, 'bench/editor/windowDamage.c'), '-lXdamage', '-lX11'])

/** Every repaint of the screen from now on: { at (ms since the epoch), x, y, w, h }. */
function watchDamage() {
  const child = spawn(damageTool, [], { stdio: ['ignore', 'pipe', 'inherit'] })
  const seen = []
  createInterface({ input: child.stdout }).on('line', (line) => {
    const [t, x, y, w, h] = line.split(' ').map(Number)
    seen.push({ at: t * 1000, x, y, w, h })
  })
  return { seen, stop: () => child.kill('SIGTERM') }
}

/** The XTEST sender: `send(line)` resolves with the time (ms since the epoch) just before its first event. */
function startSender() {
  const child = spawn('python3', [join(repo, 'bench/xKeySender.py')], { stdio: ['pipe', 'pipe', 'inherit'] })
  const answers = []
  createInterface({ input: child.stdout }).on('line', (line) => answers.shift()?.(Number(line)))
  return {
    send: (line) => new Promise((r) => { answers.push(r); child.stdin.write(`${line}\n`) }),
    stop: () => child.kill('SIGTERM'),
  }
}

// In the page: the key and wheel events' times and the next frame after each
// (ms since the epoch, the clock of the sender and the damage watcher), and
// every frame while `window.__frames` is an array.
function markInput() {
  const now = () => performance.timeOrigin + performance.now()
  window.__marks = { key: [], wheel: [] }
  const mark = (kind) => () => {
    const event = now()
    requestAnimationFrame(() => setTimeout(() => window.__marks[kind].push({ event, frame: now() })))
  }
  addEventListener('keydown', mark('key'), { capture: true })
  addEventListener('wheel', mark('wheel'), { capture: true, passive: true })
  window.__scrolled = 0
  addEventListener('scroll', (e) => { window.__scrolled = Math.max(window.__scrolled, e.target.scrollTop ?? 0) }, { capture: true, passive: true })
  window.__frames = null
  const tick = () => {
    window.__frames?.push(now())
    requestAnimationFrame(tick)
  }
  requestAnimationFrame(tick)
  const dom = document.querySelector('.quorin-editor')
  dom.editor.commands.focus(dom.editor.state.doc.firstChild.nodeSize - 1)
}

/** Groups damage rectangles less than 4 ms apart into repaints; their start times. */
function repaints(seen) {
  const starts = []
  let last = -Infinity
  for (const d of seen) {
    if (d.at - last >= 4) starts.push(d.at)
    last = d.at
  }
  return starts
}

const gaps = (times) => times.slice(1).map((t, i) => t - times[i])

async function measureSide(side, page, window) {
  const damage = watchDamage()
  const sender = startSender()
  const result = { key: [], wheel: [] }
  try {
    await sh('xdotool', ['windowactivate', '--sync', window]).catch(() => sh('xdotool', ['windowfocus', '--sync', window]))
    const geometry = (await sh('xdotool', ['getwindowgeometry', '--shell', window])).stdout
    const g = Object.fromEntries(geometry.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]))
    await page.run(markInput)
    await sleep(500)

    const marks = (kind) => page.run((k) => window.__marks[k].length, kind)
    for (let i = 0; i < KEYS; i++) {
      const had = await marks('key')
      const sent = await sender.send(String.fromCharCode(97 + (i % 26)))
      await waitFor('the key in the page', async () => (await marks('key')) > had, 30_000, 5)
      const [m] = await page.run((k, n) => window.__marks[k].slice(n), 'key', had)
      await sleep(150)
      const screen = damage.seen.find((d) => d.at >= m.event)
      result.key.push({ toEvent: m.event - sent, toFrame: m.frame - sent, toScreen: screen ? screen.at - sent : null })
      await sleep(50 + Math.random() * 50)
    }

    // The pointer over the note's column, right of the sidebar.
    await sender.send(`move ${g.X + Math.round(g.WIDTH * 0.65)} ${g.Y + Math.round(g.HEIGHT / 2)}`)
    await sleep(300)
    for (let i = 0; i < NOTCHES; i++) {
      const had = await marks('wheel')
      const from = damage.seen.length
      const sent = await sender.send('wheel down')
      await waitFor('the wheel in the page', async () => (await marks('wheel')) > had, 30_000, 5)
      const [m] = await page.run((k, n) => window.__marks[k].slice(n), 'wheel', had)
      await sleep(150)
      const screen = damage.seen.slice(from).find((d) => d.at >= sent)
      result.wheel.push({ toEvent: m.event - sent, toFrame: m.frame - sent, toScreen: screen ? screen.at - sent : null })
      await sleep(250)
    }

    await page.run(() => { window.__frames = [] })
    const from = damage.seen.length
    const start = await sender.send(`wheel down ${BURST} 16.7`)
    const end = start + BURST * 16.7
    await sleep(BURST * 16.7 + 300)
    const frames = (await page.run(() => window.__frames)).filter((t) => t >= start && t <= end + 50)
    await page.run(() => { window.__frames = null })
    const painted = repaints(damage.seen.slice(from)).filter((t) => t >= start && t <= end + 50)
    // The wheel has to have moved the note, not only reached the page.
    result.scrolledPx = await page.run(() => window.__scrolled)
    if (!(result.scrolledPx > 0)) throw new Error(`the wheel did not scroll the note in the ${side}`)
    result.burst = { pageFrameGaps: gaps(frames), screenRepaintGaps: gaps(painted), pageFrames: frames.length, screenRepaints: painted.length }
  } finally {
    sender.stop()
    damage.stop()
  }
  return result
}

const web = SIDES.includes('chromium') ? await startStaticServer(join(repo, 'dist')) : null
const api = await startFixtureServer({ allowedOrigins: web ? [web.origin] : [] })
seedEditorNotes(api)

async function inShell(measure) {
  const { driver, close } = await startEditorShell({ binary, api, folderPrefix: 'qb-screen-' })
  try {
    const page = {
      run: (f, ...args) => driver.executeAsync(`const done = arguments[arguments.length - 1]; Promise.resolve((${f})(...Array.from(arguments).slice(0, -1))).then(done)`, ...args),
    }
    await page.run(openAndTime, 'Large note', END_MARKER)
    const [window] = (await sh('xdotool', ['search', '--onlyvisible', '--class', 'com.quorin.desktop'])).stdout.split('\n').filter(Boolean)
    return await measure('shell', page, window)
  } finally {
    await close()
  }
}

async function inChromium(measure) {
  const browser = await chromium.launch({
    ...CHROMIUM_LAUNCH_OPTIONS,
    headless: false,
    args: [...CHROMIUM_LAUNCH_OPTIONS.args, '--window-size=1200,800', '--window-position=200,100'],
  })
  try {
    const { page: p } = await signedInPage(browser, { webOrigin: web.origin, apiUrl: api.url, viewport: null })
    await p.waitForSelector('.note-tree a.tree-row[title="Small note"]')
    const page = { run: (f, ...args) => p.evaluate(([f, args]) => new Function(`return ${f}`)()(...args), [String(f), args]) }
    await page.run(openAndTime, 'Large note', END_MARKER)
    const [window] = (await sh('xdotool', ['search', '--onlyvisible', '--class', 'chromium'])).stdout.split('\n').filter(Boolean)
    return await measure('chromium', page, window)
  } finally {
    await browser.close()
  }
}

const results = { date: new Date().toISOString(), rounds: [] }
try {
  for (let round = 0; round < ROUNDS; round++) {
    for (const side of SIDES) {
      const load = loadavg()[0]
      const r = side === 'shell' ? await inShell(measureSide) : await inChromium(measureSide)
      results.rounds.push({ side, round, load: [Number(load.toFixed(1)), Number(loadavg()[0].toFixed(1))], ...r })
      console.log(`round ${round + 1} ${side} done, load ${load.toFixed(1)} to ${loadavg()[0].toFixed(1)}`)
    }
  }
} finally {
  await api.close()
  await web?.close?.()
}

const line = (s) => (s ? `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})` : 'none')
const summary = {}
for (const side of SIDES) {
  const rs = results.rounds.filter((r) => r.side === side)
  const of = (kind, field) => stats(rs.flatMap((r) => r[kind].map((x) => x[field]).filter((x) => x !== null)))
  const missed = (kind) => rs.flatMap((r) => r[kind]).filter((x) => x.toScreen === null).length
  summary[side] = {
    load: [Math.min(...rs.flatMap((r) => r.load)), Math.max(...rs.flatMap((r) => r.load))],
    key: { toEvent: of('key', 'toEvent'), toFrame: of('key', 'toFrame'), toScreen: of('key', 'toScreen'), noRepaint: missed('key') },
    wheel: { toEvent: of('wheel', 'toEvent'), toFrame: of('wheel', 'toFrame'), toScreen: of('wheel', 'toScreen'), noRepaint: missed('wheel') },
    burst: {
      pageFrameGaps: stats(rs.flatMap((r) => r.burst.pageFrameGaps)),
      screenRepaintGaps: stats(rs.flatMap((r) => r.burst.screenRepaintGaps)),
    },
  }
  const s = summary[side]
  console.log(`${side}, load ${s.load[0]} to ${s.load[1]}, min / median / p95 / max:`)
  console.log(`  key sent to the page's key event ${line(s.key.toEvent)}`)
  console.log(`  key sent to the page's next frame ${line(s.key.toFrame)}`)
  console.log(`  key sent to the screen repainted ${line(s.key.toScreen)}${s.key.noRepaint ? `; ${s.key.noRepaint} keys without a repaint` : ''}`)
  console.log(`  wheel notch to the page's wheel event ${line(s.wheel.toEvent)}`)
  console.log(`  wheel notch to the page's next frame ${line(s.wheel.toFrame)}`)
  console.log(`  wheel notch to the screen repainted ${line(s.wheel.toScreen)}${s.wheel.noRepaint ? `; ${s.wheel.noRepaint} notches without a repaint` : ''}`)
  console.log(`  flick of ${BURST} notches 16.7 ms apart: page frame gaps ${line(s.burst.pageFrameGaps)}; screen repaint gaps ${line(s.burst.screenRepaintGaps)}`)
}
writeFileSync(join(out, 'screen-input.json'), JSON.stringify({ ...results, summary }, null, 2))
