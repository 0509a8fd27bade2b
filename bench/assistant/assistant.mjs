#!/usr/bin/env node
// Benchmark of the assistant panel (not a test), in headless Chromium
// against the fixture server:
//   - a chat answer of 2,000 chunks sent 5 ms apart (200 per second): the
//     time from the last byte the page receives to the frame after the
//     finished answer is drawn, and per chunk the time from its arrival to
//     the next animation frame (what the chunk costs the view, frame wait
//     included);
//   - the replay of an unfinished run of 500 events on recovery: from the
//     event stream's response to the frame after all its steps are drawn.
//
//   npx vite build && node bench/assistant/assistant.mjs [--runs 5] [--dist dist]
//
// `--dist` runs another build (for a comparison with an earlier one).
//
// Prints a table and writes bench/results/assistant.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { signedInPage } from '../signedInPage.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '5' }, dist: { type: 'string', default: '' } } })
const RUNS = Number(values.runs)
const CHUNKS = 2000
const EVENTS = 500
const DIST = values.dist ? resolve(values.dist) : fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const sorted = (xs) => [...xs].sort((a, b) => a - b)
const pct = (xs, p) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * p) - 1)]
const median = (xs) => pct(xs, 0.5)
const ms = (n) => `${n.toFixed(1)} ms`

// In the page: the assistant's streamed responses pass through a probe that
// notes when each chunk arrives and when the next frame after it comes.
const PROBE = () => {
  const probe = { chunks: [], frames: [], responseAt: 0 }
  window.__probe = probe
  const realFetch = window.fetch
  window.fetch = async (input, init) => {
    const response = await realFetch(input, init)
    const url = String(typeof input === 'string' ? input : input.url)
    if (!/\/api\/ai\/(chat|agent\/runs\/[^/]+\/events)/.test(url) || !response.body) return response
    probe.responseAt = performance.now()
    const timed = new TransformStream({
      transform(chunk, controller) {
        const at = performance.now()
        probe.chunks.push(at)
        requestAnimationFrame(() => setTimeout(() => probe.frames.push(performance.now() - at)))
        controller.enqueue(chunk)
      },
    })
    return new Response(response.body.pipeThrough(timed), { status: response.status, headers: response.headers })
  }
  window.__nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))
}

const web = await startStaticServer(DIST)
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
const results = { chat: { lastByteToPaint: [], perChunk: [] }, replay: [] }

async function signedInProbedPage() {
  const { context, page } = await signedInPage(browser, { webOrigin: web.origin, apiUrl: api.url, initScripts: [PROBE] })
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

try {
  for (let r = 0; r < RUNS; r++) {
    // Chat: 2,000 chunks at 200 per second.
    api.reset()
    Object.assign(api.data.ai.switches, { answerChunks: CHUNKS, chunkDelayMs: 5 })
    let { context, page } = await signedInProbedPage()
    await page.keyboard.press('Control+j')
    const input = page.getByPlaceholder('Ask about your notes…')
    await input.fill('Benchmark question')
    await input.press('Control+Enter')
    await page.locator('.ai-msg--assistant:not(.ai-msg--streaming)').waitFor({ timeout: 120_000 })
    const chat = await page.evaluate(async () => {
      await window.__nextFrame()
      const painted = performance.now()
      const p = window.__probe
      return { lastByteToPaint: painted - p.chunks.at(-1), frames: p.frames }
    })
    results.chat.lastByteToPaint.push(chat.lastByteToPaint)
    results.chat.perChunk.push(...chat.frames)
    await context.close()

    // Replay: an unfinished run of 500 events recovered on opening the agent mode.
    api.reset()
    seedRun()
    ;({ context, page } = await signedInProbedPage())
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

const rows = [
  ['chat, last byte to last paint', results.chat.lastByteToPaint, 'smooth'],
  ['chat, per chunk to next frame', results.chat.perChunk, '< 16 ms at p95'],
  [`run replay of ${EVENTS} events, response to paint`, results.replay, '< 200 ms'],
]
console.log('| measure | median | p95 | max | target |\n|---|---|---|---|---|')
for (const [name, xs, target] of rows) console.log(`| ${name} | ${ms(median(xs))} | ${ms(pct(xs, 0.95))} | ${ms(Math.max(...xs))} | ${target} |`)
mkdirSync(RESULTS, { recursive: true })
writeFileSync(`${RESULTS}/assistant.json`, JSON.stringify(results, null, 2))
