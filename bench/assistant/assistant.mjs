#!/usr/bin/env node
// Benchmark of the assistant panel (not a test), in headless Chromium
// against the fixture server:
//   - a chat answer of 2,000 chunks (one word each) sent 5 ms apart (200 per
//     second), in two shapes: one paragraph of 2,000 words (the worst case,
//     and the shape of the earlier figures) and paragraphs of 40 words: the
//     time from the last byte the page receives to the end of the frame that
//     draws the finished answer (its Markdown view), and per chunk the time from its arrival to
//     the next animation frame (what the chunk costs the view, frame wait
//     included); the page's own work per frame while the answer streams
//     and per chunk (that work divided by the chunks the frame drew), and
//     the frame intervals, with the frames dropped (an interval over 1.5
//     display frames): see streamProbe.mjs;
//   - the replay of an unfinished run of 500 events on recovery: from the
//     event stream's response to the frame after all its steps are drawn.
//
//   npx vite build && node bench/assistant/assistant.mjs [--runs 5] [--dist dist] [--profile] [--only chat]
//
// `--dist` runs another build (for a comparison with an earlier one);
// `--profile` traces the last run's chat stream and prints where the page's
// main thread spent its time (self time per kind of work); `--only chat`
// leaves out the run replay.
//
// Prints a table and writes bench/results/assistant.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { resolve } from 'node:path'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { signedInPage } from '../signedInPage.mjs'
import { addAnswer, ANSWER_CHUNKS, ANSWER_SHAPES, chatFigures, installStreamProbe, pct } from './streamProbe.mjs'
import { mainThreadTime, selfTimeByFunction } from './traceTime.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '5' }, dist: { type: 'string', default: '' }, profile: { type: 'boolean', default: false }, only: { type: 'string', default: '' } } })
const RUNS = Number(values.runs)
const CHUNKS = ANSWER_CHUNKS
const EVENTS = 500
const DIST = values.dist ? resolve(values.dist) : fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const median = (xs) => pct(xs, 0.5)
const ms = (n) => `${n.toFixed(1)} ms`

const web = await startStaticServer(DIST)
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
const SHAPES = ANSWER_SHAPES
const results = { chat: Object.fromEntries(Object.keys(SHAPES).map((shape) => [shape, chatFigures()])), replay: [] }

async function signedInProbedPage() {
  const { context, page } = await signedInPage(browser, { webOrigin: web.origin, apiUrl: api.url, initScripts: [installStreamProbe] })
  const id = findUserByEmail(api.data, DEMO_EMAIL).id
  await page.evaluate((key) => localStorage.setItem(key, 'true'), `quorin_ai_deepseek_consent_v1:${id}`)
  return { context, page }
}

function seedRun() {
  api.seed((data) => {
    const user = findUserByEmail(data, DEMO_EMAIL)
    const session = { id: crypto.randomUUID(), user_id: user.id, title: 'Replay', updated_at: new Date().toISOString() }
    const run = { id: crypto.randomUUID(), user_id: user.id, conversation_id: session.id, instruction: 'Replay', state: 'awaiting_approval', narrative: '', events: [], actions: [], created_at: new Date().toISOString() }
    const kinds = ['thinking', 'tool_call', 'tool_result', 'action_proposed']
    for (let i = 1; i < EVENTS; i++) {
      const type = kinds[i % kinds.length]
      run.events.push({ type, run_id: run.id, sequence: i, payload: { text: `Step ${i} of the plan`, tool: 'search_notes', call_id: `c${i}`, result: { count: i } } })
    }
    run.events.push({ type: 'approval_required', run_id: run.id, sequence: EVENTS, payload: { action_count: 0, actions: [] } })
    data.ai.sessions.push(session)
    data.ai.runs.push(run)
  })
}

/** Chat: 2,000 chunks at 200 per second, in a fresh page. */
async function streamChat(figures, paragraphWords, tracing) {
  api.reset()
  Object.assign(api.data.ai.switches, { answerChunks: CHUNKS, answerParagraphWords: paragraphWords, chunkDelayMs: 5 })
  const { context, page } = await signedInProbedPage()
  await page.keyboard.press('Control+j')
  const input = page.getByPlaceholder('Ask about your notes…')
  await input.fill('Benchmark question')
  await page.evaluate(() => window.__measureIdleFrame())
  const cdp = tracing ? await context.newCDPSession(page) : null
  if (tracing) {
    await browser.startTracing(page, { categories: ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink'] })
    await cdp.send('Profiler.enable')
    await cdp.send('Profiler.start')
  }
  await input.press('Control+Enter')
  await page.locator('.ai-msg--assistant:not(.ai-msg--streaming)').waitFor({ timeout: 120_000 })
  const probe = await page.evaluate(async () => {
    const p = window.__probe
    while (p.streaming) await window.__nextFrame()
    return p
  })
  if (tracing) {
    figures.functions = selfTimeByFunction((await cdp.send('Profiler.stop')).profile)
    figures.profile = mainThreadTime(JSON.parse(await browser.stopTracing()), CHUNKS)
  }
  addAnswer(figures, probe)
  await context.close()
}

try {
  for (let r = 0; r < RUNS; r++) {
    for (const [shape, paragraphWords] of Object.entries(SHAPES)) await streamChat(results.chat[shape], paragraphWords, values.profile && r === RUNS - 1)
    if (values.only === 'chat') continue

    // Replay: an unfinished run of 500 events recovered on opening the agent mode.
    api.reset()
    seedRun()
    const { context, page } = await signedInProbedPage()
    await page.keyboard.press('Control+j')
    await page.getByRole('tab', { name: 'Agent' }).click()
    await page.waitForFunction((n) => document.querySelectorAll('.agent-turn--current .agent-timeline__item').length === n, EVENTS, { timeout: 60_000 })
    const replay = await page.evaluate(async () => {
      await window.__nextFrame()
      return performance.now() - window.__probe.responseAt
    })
    results.replay.push(replay)
    await context.close()
  }
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}

results.loadAverage = loadavg().map((n) => Number(n.toFixed(2)))
const row = (name, xs, target) => (xs.length ? console.log(`| ${name} | ${ms(median(xs))} | ${ms(pct(xs, 0.95))} | ${ms(Math.max(...xs))} | ${target} |`) : null)
console.log(`Chromium, ${RUNS} runs, load average ${results.loadAverage.join(' ')}`)
console.log('| measure | median | p95 | max | target |\n|---|---|---|---|---|')
for (const [shape, chat] of Object.entries(results.chat)) {
  row(`chat (${shape}), last byte to last paint`, chat.lastByteToPaint, 'smooth')
  row(`chat (${shape}), per chunk to next frame`, chat.perChunk, '< 16 ms at p95')
  row(`chat (${shape}), work per frame that draws text`, chat.frameWork, '')
  row(`chat (${shape}), cost per chunk (work / chunks drawn)`, chat.costPerChunk, '< 16 ms at p95')
  row(`chat (${shape}), frame interval while streaming`, chat.intervals, `none over ${ms(1.5 * median(chat.displayFrame))}`)
}
row(`run replay of ${EVENTS} events, response to paint`, results.replay, '< 200 ms')
for (const [shape, chat] of Object.entries(results.chat)) {
  console.log(`chat (${shape}): ${chat.dropped} of ${chat.frames} frames dropped (display frame ${ms(median(chat.displayFrame))})`)
  const p = chat.profile
  if (!p) continue
  console.log(`  traced stream: main thread busy ${ms(p.busy)} over ${ms(p.span)}, ${ms(p.perChunk)} per chunk; self time:`)
  for (const [name, t] of p.top) console.log(`  ${t.toFixed(1).padStart(8)} ms  ${name}`)
  console.log('  script functions, self time:')
  for (const [name, t] of chat.functions) console.log(`  ${t.toFixed(1).padStart(8)} ms  ${name}`)
}
mkdirSync(RESULTS, { recursive: true })
writeFileSync(`${RESULTS}/assistant.json`, JSON.stringify(results, null, 2))
