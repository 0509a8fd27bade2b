#!/usr/bin/env node
// Benchmark of typing in the search dialog of a large account inside the
// shell (WebKitGTK, the engine users run; not a test). The program as built,
// started by WebKitWebDriver with `--automation` in fresh folders, signs in
// against the fixture server on loopback (10,000 notes in 300 notebooks),
// opens the search dialog with Ctrl+K and types words with real X key events
// (xdotool): broad words that match every note (the answer is then every
// note with its content, about 5.5 MB of JSON) and narrow ones. Every other
// word has its keys 280 ms apart (after each key's frame), so that the
// dialog's 200 ms pause passes after every key and answers arrive while
// typing; the others 110 ms apart. Each word is then cleared with Ctrl+A and
// Backspace (keys timed too), which brings back the hint.
//
// Timed in the page:
//   - per key, from its first listener to the next frame (a task queued from
//     the next animation frame runs after its paint); the event's own time
//     stamp comes from the X server's clock in WebKitGTK, so it is not used;
//   - the longest wait between two frames while a word is typed and its
//     answer taken in (an animation-frame loop runs meanwhile; WebKitGTK has
//     no long-task entries).
//
//   scripts/build.sh
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/shellSearch.mjs [--rounds 4]
//     [--binary path/to/quorin ...] [--trace]
//
// --trace also prints the page's longest stalls (a timer loop) beside what
// happened around them, and where each slow key's time went; it costs the
// page a little, so take figures without it.
// With several --binary, the rounds alternate between them (one launch per
// round and binary), for a before-and-after comparison in one sitting.
// Prints min / median / p95 / max per binary and writes
// bench/results/search-shell.json.
import { execFile } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { join, resolve } from 'node:path'
import { parseArgs, promisify } from 'node:util'
import { startFixtureServer } from '../tests/fixture-server/server.mjs'
import { stats } from './editor/pageTiming.mjs'
import { out, repo, waitFor } from './shellRuns.mjs'
import { startSignedInShell } from './shellSession.mjs'
import { seedLargeAccount } from './web/largeAccountSeed.mjs'

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '4' },
    binary: { type: 'string', multiple: true },
    trace: { type: 'boolean', default: false },
  },
})
const ROUNDS = Number(values.rounds)
const binaries = (values.binary ?? [join(repo, 'build/shell/quorin')]).map((b) => resolve(b))
const NOTES = 10_000
const NOTEBOOKS = 300
// Broad words match every note (in its content), narrow ones a few titles.
const WORDS = ['alpha', 'note 12', 'paragraph', 'topic 5', 'beta', 'gamma 7']
const run = promisify(execFile)

const api = await startFixtureServer()
seedLargeAccount(api, { notes: NOTES, notebooks: NOTEBOOKS, pinned: (i) => i % 1000 === 0 })

/** Page side: key times and frame gaps, in `window.__search`. */
function timeSearchKeys() {
  const input = document.querySelector('.search-input')
  const state = (window.__search = { keys: [], phases: [], gaps: [], watching: false })
  const frame = (f) => requestAnimationFrame(f)
  input.addEventListener(
    'keydown',
    (e) => {
      if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return
      const start = performance.now()
      frame(() => {
        // Where a slow key's time went: until its frame began (its script, the
        // dialog's update and waiting), style and layout (forced here), and the
        // rest of the frame (paint and handing it over).
        const began = performance.now()
        document.body.getBoundingClientRect()
        const laidOut = performance.now()
        setTimeout(() => {
          const end = performance.now()
          state.keys.push(end - start)
          state.phases.push([e.key, began - start, laidOut - began, end - laidOut])
        })
      })
    },
    true,
  )
  window.__watchFrames = () => {
    state.watching = true
    let last = performance.now()
    let longest = 0
    const tick = () => {
      const now = performance.now()
      longest = Math.max(longest, now - last)
      last = now
      if (state.watching) frame(tick)
      else state.gaps.push(longest)
    }
    frame(tick)
  }
}

/**
 * Page side, with --trace: stalls of the page's thread (a message loop that
 * notes every wait over 20 ms) next to what happened around them (keys,
 * requests, reply bodies, the results drawn), in `window.__trace`.
 */
function traceStalls() {
  const trace = (window.__trace = { stalls: [], events: [] })
  const note = (what) => trace.events.push([performance.now(), what])
  // Timers, not message ports: WebKit carries port messages through another
  // process, which a large reply keeps busy.
  let last = performance.now()
  const tick = () => {
    const now = performance.now()
    if (now - last > 20) trace.stalls.push([last, now - last])
    last = now
    setTimeout(tick, 0)
  }
  setTimeout(tick, 0)
  document.addEventListener('keydown', (e) => note(`key ${e.key}`), true)
  document.addEventListener('input', () => note('input'), true)
  const fetched = window.fetch
  window.fetch = async (...args) => {
    const url = String(args[0])
    note(`fetch ${url.slice(url.indexOf('?'))}`)
    const res = await fetched(...args)
    note('headers')
    const body = res.arrayBuffer.bind(res)
    res.arrayBuffer = async () => {
      const b = await body()
      note(`body ${b.byteLength}`)
      return b
    }
    return res
  }
  new MutationObserver(() => note('dialog drawn')).observe(document.querySelector('.search-body'), { childList: true, subtree: true })
}

function printTrace({ stalls, events }) {
  for (const [at, ms] of stalls.sort((a, b) => b[1] - a[1]).slice(0, 12)) {
    const near = events.filter(([t]) => t >= at - 60 && t <= at + ms + 10).map(([t, what]) => `${(t - at).toFixed(0)} ${what}`)
    console.log(`  stall ${ms.toFixed(0)} ms: ${near.join(', ')}`)
  }
}

const key = (name) => run('xdotool', ['key', '--clearmodifiers', name])
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

async function typeRound(binary) {
  const { driver, close } = await startSignedInShell({ binary, api, readySelector: '.note-tree .notebook-row', folderPrefix: 'qb-search-' })
  try {
    await waitFor(
      'the sidebar with every notebook',
      () => driver.execute('return document.querySelectorAll(".note-tree .notebook-row").length === arguments[0]', NOTEBOOKS + 1),
      120_000,
      200,
    )
    const [window] = (await run('xdotool', ['search', '--onlyvisible', '--class', 'com.quorin.desktop'])).stdout.split('\n').filter(Boolean)
    await run('xdotool', ['windowfocus', '--sync', window])
    await key('ctrl+k')
    await waitFor('the search field', () => driver.execute('return document.activeElement?.classList.contains("search-input")'))
    await driver.execute(`(${timeSearchKeys})()`)
    if (values.trace) await driver.execute(`(${traceStalls})()`)
    // The frames of the open dialog with nothing typed: what a gap is made of without the search.
    await driver.execute('window.__watchFrames()')
    await sleep(2000)
    await driver.execute('window.__search.watching = false')
    await waitFor('the idle frame watch', () => driver.execute('return window.__search.gaps.length === 1'))
    const idle = (await driver.execute('return window.__search.gaps.pop()'))
    let sent = 0
    for (const [w, word] of WORDS.entries()) {
      const pace = w % 2 ? 110 : 280
      await driver.execute('window.__watchFrames()')
      for (const ch of word) {
        await key(ch === ' ' ? 'space' : ch)
        sent += 1
        await waitFor("the key's frame", () => driver.execute('return window.__search.keys.length >= arguments[0]', sent), 60_000, 5)
        await sleep(pace)
      }
      // The last answer is in when the spinner is gone and the field holds the word.
      await waitFor(
        'the answer',
        () => driver.execute('return !document.querySelector(".search-loading") && document.querySelector(".search-input").value === arguments[0]', word),
        120_000,
        50,
      )
      await driver.execute('window.__search.watching = false')
      await waitFor('the frame watch', () => driver.execute('return window.__search.gaps.length === arguments[0]', w + 1))
      const shown = await driver.execute('return document.querySelectorAll(".search-result").length')
      if (shown === 0) throw new Error(`no results for "${word}"`)
      await key('ctrl+a')
      await key('BackSpace')
      sent += 2
      await waitFor('the cleared field', () => driver.execute('return window.__search.keys.length >= arguments[0] && document.querySelector(".search-hint")', sent), 60_000, 20)
    }
    if (values.trace) {
      printTrace(await driver.execute('return window.__trace'))
      const phases = await driver.execute('return window.__search.phases')
      for (const [name, toFrame, layout, rest] of phases.filter((p) => p[1] + p[2] + p[3] > 30)) {
        console.log(`  key ${name}: ${toFrame.toFixed(0)} ms to its frame, ${layout.toFixed(0)} ms layout, ${rest.toFixed(0)} ms paint and after`)
      }
    }
    const { keys, gaps } = await driver.execute('return { keys: window.__search.keys, gaps: window.__search.gaps }')
    return { keys, gaps, idle }
  } finally {
    await close()
  }
}

const runs = new Map(binaries.map((b) => [b, { keys: [], gaps: [], idle: [], loads: [] }]))
try {
  for (let r = 0; r < ROUNDS; r++) {
    for (const binary of binaries) {
      const load = loadavg()[0]
      const { keys, gaps, idle } = await typeRound(binary)
      const into = runs.get(binary)
      into.keys.push(...keys)
      into.gaps.push(...gaps)
      into.idle.push(idle)
      into.loads.push(Number(load.toFixed(1)))
      console.log(`round ${r + 1}, ${binary}: load ${load.toFixed(1)}, keys ${stats(keys).median} / ${stats(keys).max} ms, longest frame gap idle ${idle.toFixed(0)}, per word ${gaps.map((g) => g.toFixed(0)).join(' ')} ms`)
    }
  }
} finally {
  await api.close()
}

const line = (s) => `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})`
const results = { engine: 'WebKitGTK (the shell)', date: new Date().toISOString(), notes: NOTES, words: WORDS, binaries: {} }
for (const [binary, r] of runs) {
  results.binaries[binary] = { loadAverages: r.loads, keyToFrameMs: stats(r.keys), longestFrameGapPerWordMs: stats(r.gaps), longestFrameGapIdleMs: stats(r.idle) }
  console.log(`${binary} (load averages ${r.loads.join(', ')}):`)
  console.log(`  key to its frame, min / median / p95 / max: ${line(stats(r.keys))}`)
  console.log(`  longest wait between two frames per word, min / median / p95 / max: ${line(stats(r.gaps))}`)
  console.log(`  the same in 2 s with nothing typed: ${line(stats(r.idle))}`)
}
mkdirSync(out, { recursive: true })
writeFileSync(join(out, 'search-shell.json'), JSON.stringify(results, null, 2))
