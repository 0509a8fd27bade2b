#!/usr/bin/env node
// Benchmark of one pause-and-save cycle in a large note (not a test): a key
// typed into the 1 MB note of `largeNote.mjs`, then the quiet time, the
// editor's HTML, the page's save and its answer, until the save badge says
// "Saved". Records the page's long tasks from the key's frame on to two
// frames after "Saved" (Chromium's `longtask` entries) and, with --profile, the functions that took the
// most time in it.
//
//   npx vite build && node bench/editor/saveCycle.mjs [--runs 5] [--size 1000000] [--profile]
//
// Prints a table and writes bench/results/editor-save-cycle.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { loadavg } from 'node:os'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { END_MARKER, largeContent } from './largeNote.mjs'
import { stats } from './pageTiming.mjs'
import { signedInPage } from '../signedInPage.mjs'

const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    size: { type: 'string', default: '1000000' },
    profile: { type: 'boolean', default: false },
    trace: { type: 'string' },
  },
})
const RUNS = Number(values.runs)
const SIZE = Number(values.size)
const DIST = fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

/** Busy stretches of a CPU profile (no idle sample inside), each with its heaviest functions. */
function busyStretches(profile, longerThanMs) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]))
  const parent = new Map()
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id)
  const out = []
  let cur = null
  profile.samples.forEach((id, i) => {
    const gap = (profile.timeDeltas[i] ?? 0) / 1000
    const leaf = byId.get(id).callFrame.functionName
    if (leaf === '(idle)') {
      if (cur && cur.ms >= longerThanMs) out.push(cur)
      cur = null
      return
    }
    cur ??= { ms: 0, fns: new Map() }
    cur.ms += gap
    const seen = new Set()
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const f = byId.get(at).callFrame
      const key = `${f.functionName || '(anonymous)'}:${f.lineNumber + 1}`
      if (seen.has(key) || key.startsWith('(root)')) continue
      seen.add(key)
      cur.fns.set(key, (cur.fns.get(key) ?? 0) + gap)
    }
  })
  if (cur && cur.ms >= longerThanMs) out.push(cur)
  return out.map((s) => `${s.ms.toFixed(0)} ms: ` + [...s.fns].sort((a, b) => b[1] - a[1]).slice(0, 14).map(([k, t]) => `${k} ${t.toFixed(0)}`).join(', '))
}

/** Total time (self and callees) per function over a CPU profile, largest first. */
function hottest(profile, count) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]))
  const parent = new Map()
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id)
  const total = new Map()
  const gaps = profile.timeDeltas
  profile.samples.forEach((id, i) => {
    const seen = new Set()
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const f = byId.get(at).callFrame
      const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`
      if (seen.has(key)) continue
      seen.add(key)
      total.set(key, (total.get(key) ?? 0) + (gaps[i] ?? 0) / 1000)
    }
  })
  return [...total.entries()].filter(([k]) => !/^\((root|idle|program)\)/.test(k)).sort((a, b) => b[1] - a[1]).slice(0, count)
}

const content = largeContent(SIZE)
const web = await startStaticServer(DIST)
const api = await startFixtureServer({ port: 0, allowedOrigins: [web.origin] })
api.seed((data) => {
  createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Big', content })
})
const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
try {
  const { context, page } = await signedInPage(browser, { webOrigin: web.origin, apiUrl: api.url, viewport: { width: 1200, height: 800 } })
  await page.locator('.note-tree').getByText('Big', { exact: true }).first().click()
  await page.locator('.quorin-editor[contenteditable="true"]').getByText(END_MARKER).waitFor({ timeout: 120_000 })
  await page.evaluate(() => {
    const dom = document.querySelector('.quorin-editor')
    const editor = dom.editor
    editor.commands.focus(editor.state.doc.firstChild.nodeSize - 1)
    window.__longTasks = []
    // The pause starts once the key's own frame is painted; the key's work is keystroke.mjs's to measure.
    dom.addEventListener('keydown', () => requestAnimationFrame(() => setTimeout(() => (window.__keyPainted = performance.now()))), true)
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration })
    }).observe({ type: 'longtask' })
  })
  // Let the opening's own work settle before the first cycle.
  await page.waitForFunction(() => new Promise((r) => setTimeout(() => r(true), 2000)))

  const cdp = values.profile ? await context.newCDPSession(page) : null
  if (cdp) {
    await cdp.send('Profiler.enable')
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
  }
  const longest = []
  const cycle = []
  let profileTop = null
  for (let run = 0; run < RUNS; run++) {
    const start = await page.evaluate(() => {
      window.__longTasks = []
      return performance.now()
    })
    if (cdp && run === RUNS - 1) await cdp.send('Profiler.start')
    if (values.trace && run === RUNS - 1) await browser.startTracing(page, { path: values.trace, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink'] })
    const saved = page.waitForResponse((r) => r.request().method() === 'PUT' && r.url().includes('/api/notes/'))
    await page.keyboard.press(String.fromCharCode(97 + (run % 26)))
    await saved
    // Waited for in the page: the driver's own element queries walk the whole
    // megabyte of document and would show up as the page's long tasks.
    // Two frames after "Saved", so the answer's own rendering is counted.
    const end = await page.evaluate(async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
      while (!document.querySelector('.save-badge.saved')) await frame()
      await frame()
      await frame()
      return performance.now()
    })
    if (cdp && run === RUNS - 1) {
      const { profile } = await cdp.send('Profiler.stop')
      profileTop = hottest(profile, 30)
      for (const s of busyStretches(profile, 40)) console.log(s)
    }
    if (values.trace && run === RUNS - 1) await browser.stopTracing()
    const tasks = await page.evaluate(() => window.__longTasks.filter((t) => t.start >= window.__keyPainted))
    if (values.profile) console.log(tasks.map((t) => `${(t.start - start).toFixed(0)}+${t.duration.toFixed(0)}`).join(" "))
    longest.push(Math.max(0, ...tasks.map((t) => t.duration)))
    cycle.push(end - start)
    await page.waitForFunction(() => !document.querySelector('.save-badge'), null, { polling: 100 })
  }
  const results = {
    contentChars: content.length,
    runs: RUNS,
    loadAverage: loadavg().map((n) => Number(n.toFixed(2))),
    longestTaskMs: stats(longest),
    keyToSavedMs: stats(cycle),
    profileTop,
  }
  const line = (s) => `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})`
  console.log(`Chromium, load average ${results.loadAverage.join(' ')}`)
  console.log(`  longest task in one pause-and-save cycle, min / median / p95 / max: ${line(results.longestTaskMs)}`)
  console.log(`  key to "Saved" (includes the 300 ms pause and the 1 s quiet time): ${line(results.keyToSavedMs)}`)
  if (profileTop) for (const [name, t] of profileTop) console.log(`    ${t.toFixed(1).padStart(8)} ms  ${name}`)
  mkdirSync(RESULTS, { recursive: true })
  writeFileSync(`${RESULTS}/editor-save-cycle.json`, JSON.stringify(results, null, 2))
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}
