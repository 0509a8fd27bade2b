#!/usr/bin/env node
// Benchmark of a streamed chat answer inside the shell (WebKitGTK, the engine
// users run; not a test): the program as built, started by WebKitWebDriver
// and signed in against the fixture server on loopback, asks one question per
// answer shape (2,000 chunks, 5 ms apart: one paragraph, then paragraphs of
// 40 words) and measures in the page what assistant.mjs measures in Chromium
// (streamProbe.mjs): time to the next frame per chunk, the page's work per
// frame and per chunk, frame intervals and dropped frames, and the last byte
// to the frame that draws the finished answer.
//
//   scripts/build.sh
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/assistant/shellChat.mjs [--runs 3] [--build name=path/to/quorin ...]
//
// `--build` adds other builds of the program (for a comparison with earlier
// ones); the builds then take turns, run by run. Prints a table and writes bench/results/assistant-shell.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { join, resolve } from 'node:path'
import { parseArgs } from 'node:util'
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { out, repo, waitFor } from '../shellRuns.mjs'
import { startSignedInShell } from '../shellSession.mjs'
import { addAnswer, ANSWER_CHUNKS, ANSWER_SHAPES, chatFigures, installStreamProbe, pct } from './streamProbe.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '3' }, build: { type: 'string', multiple: true, default: [] } } })
const RUNS = Number(values.runs)
const SHAPES = ANSWER_SHAPES
const builds = { 'this build': join(repo, 'build/shell/quorin') }
for (const named of values.build) {
  const at = named.indexOf('=')
  builds[named.slice(0, at)] = resolve(named.slice(at + 1))
}

const results = Object.fromEntries(Object.keys(builds).map((b) => [b, Object.fromEntries(Object.keys(SHAPES).map((s) => [s, chatFigures()]))]))

const api = await startFixtureServer()
const userId = findUserByEmail(api.data, DEMO_EMAIL).id

/** One answer of `paragraphWords` in the open program, measured by the probe. */
async function ask(driver, paragraphWords) {
  Object.assign(api.data.ai.switches, { answerChunks: ANSWER_CHUNKS, answerParagraphWords: paragraphWords, chunkDelayMs: 5 })
  await driver.executeAsync(
    `const done = arguments[0]
    const panel = () => document.querySelector('aside.ai-assistant-panel')
    if (!panel()) [...document.querySelectorAll('button')].find((b) => b.title === 'Ask Quorin (Ctrl+J)').click()
    const until = async (f) => { while (!f()) await new Promise((r) => requestAnimationFrame(r)) }
    until(() => panel()?.querySelector('[aria-label="New chat"]')).then(async () => {
      panel().querySelector('[aria-label="New chat"]').click()
      await until(() => panel().querySelector('.assistant-empty'))
      const input = panel().querySelector('textarea[aria-label="Ask about your notes"]')
      input.value = 'Benchmark question'
      input.dispatchEvent(new Event('input', { bubbles: true }))
      await window.__measureIdleFrame()
      panel().querySelector('button[aria-label="Send (Ctrl+Enter)"]').click()
      done()
    })`,
  )
  await waitFor('the answer', () => driver.execute('return window.__probe.finishedAt > 0'), 120_000, 200)
  // The probe starts afresh for the next answer in the same page.
  return driver.execute('const p = window.__probe; const copy = { ...p }; p.chunks = []; p.toNextFrame = []; p.frames = []; p.bodyEnded = false; p.finishedAt = 0; return copy')
}

try {
  for (let r = 0; r < RUNS; r++) {
    for (const [build, binary] of Object.entries(builds)) {
      const { driver, close } = await startSignedInShell({ binary, api, readySelector: '.note-tree', folderPrefix: 'qb-chat-' })
      try {
        await driver.execute(`(${installStreamProbe})(); localStorage.setItem(arguments[0], 'true')`, `quorin_ai_deepseek_consent_v1:${userId}`)
        for (const [shape, paragraphWords] of Object.entries(SHAPES)) {
          addAnswer(results[build][shape], await ask(driver, paragraphWords))
        }
      } finally {
        await close()
      }
    }
  }
} finally {
  await api.close()
}

const load = loadavg().map((n) => Number(n.toFixed(2)))
const ms = (n) => `${n.toFixed(1)} ms`
const cell = (xs) => (xs.length ? `${ms(pct(xs, 0.5))} / ${ms(pct(xs, 0.95))} / ${ms(Math.max(...xs))}` : 'n/a')
console.log(`WebKitGTK (the shell), ${RUNS} runs, load average ${load.join(' ')}; median / p95 / max`)
console.log(`| measure | ${Object.keys(builds).join(' | ')} |\n|---|${Object.keys(builds).map(() => '---|').join('')}`)
for (const shape of Object.keys(SHAPES)) {
  const row = (name, pick) => console.log(`| ${shape}, ${name} | ${Object.keys(builds).map((b) => pick(results[b][shape])).join(' | ')} |`)
  row('last byte to last paint', (f) => cell(f.lastByteToPaint))
  row('per chunk to next frame', (f) => cell(f.perChunk))
  row('work per frame that draws text', (f) => cell(f.frameWork))
  row('cost per chunk', (f) => cell(f.costPerChunk))
  row('frame interval', (f) => cell(f.intervals))
  row('frames dropped', (f) => `${f.dropped} of ${f.frames} (display frame ${ms(pct(f.displayFrame, 0.5))})`)
}
mkdirSync(out, { recursive: true })
writeFileSync(join(out, 'assistant-shell.json'), JSON.stringify({ loadAverage: load, results }, null, 2))
