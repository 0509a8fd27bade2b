#!/usr/bin/env node
// Benchmark of a large account's restart (not a test): 10,000 notes in 100
// notebooks, signed in against the fixture server in Chromium. After the
// first sign-in has cached the list, the page is reloaded again and again,
// with the server answering and with it out of reach, and timed from the
// navigation's start until the frame after the sidebar's notebooks appear
// (the sidebar painted from the cache). Also gives the longest task of each
// restart, and the longest task while a fresh list answer (about 5.6 MB of
// JSON) is taken in.
//
//   npx vite build && node bench/web/largeAccount.mjs [--runs 10] [--dist DIR]
//
// `--dist DIR` serves another web build (an earlier commit's, for a
// reference run beside this one's).
//
// Prints a table and writes bench/results/web-large-account.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, DEMO_PASSWORD } from '../../tests/fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { printRestartTable, seedLargeAccount } from './largeAccountSeed.mjs'

// --filler 5000 makes each note about 5 KB: a list answer of about 50 MB.
const { values } = parseArgs({
  options: { runs: { type: 'string', default: '10' }, filler: { type: 'string', default: '0' }, dist: { type: 'string' } },
})
const RUNS = Number(values.runs)
const NOTEBOOKS = 100
const NOTES = 10_000
const DIST = values.dist ?? fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const ms = (n) => `${n.toFixed(0)} ms`

const web = await startStaticServer(DIST)
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
seedLargeAccount(api, { notes: NOTES, notebooks: NOTEBOOKS, filler: Number(values.filler) })

// In every page: the time the sidebar's notebooks were first painted, and the long tasks.
const WATCH = (notebooks) => {
  window.__bench = { painted: null, longTasks: [] }
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__bench.longTasks.push(e.duration)
    }).observe({ type: 'longtask', buffered: true })
  } catch {
    // no long-task timing
  }
  const check = () => {
    if (document.querySelectorAll('.note-tree .notebook-row').length >= notebooks) {
      requestAnimationFrame(() => setTimeout(() => (window.__bench.painted = performance.now())))
      return
    }
    requestAnimationFrame(check)
  }
  requestAnimationFrame(check)
}

// How many notes the page's database holds in its list (kept in pieces of 250 once long).
const cachedLength = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const open = indexedDB.open('quorin-data')
        open.onerror = () => resolve(0)
        open.onsuccess = () => {
          const db = open.result
          if (!db.objectStoreNames.contains('entries')) return resolve(0)
          const read = db.transaction('entries').objectStore('entries').get('quorin_cached_notes')
          read.onsuccess = () => {
            const pieces = read.result?.__quorinPieces
            if (Array.isArray(read.result) || typeof pieces !== 'number') {
              db.close()
              return resolve(read.result?.length ?? 0)
            }
            const last = db.transaction('pieces').objectStore('pieces').get(`entries\u0001quorin_cached_notes\u0001${pieces - 1}`)
            last.onsuccess = () => {
              db.close()
              resolve((pieces - 1) * 250 + (last.result?.length ?? 0))
            }
          }
        }
      }),
  )

const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
const results = { online: [], offline: [], longestOnline: [], longestOffline: [] }
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  // A credential store that outlives reloads, as the shell's does (what the
  // page asks of the shell besides the tokens is answered with nothing).
  const credentials = new Map()
  await context.exposeBinding('__benchShell', (_source, text) => {
    const { cmd, args } = JSON.parse(text)
    if (cmd === 'token.read') return JSON.stringify(credentials.get(args.entry) ?? null)
    if (cmd === 'token.write') credentials.set(args.entry, args.value)
    if (cmd === 'token.remove') credentials.delete(args.entry)
    return cmd === 'app.version' ? '"0.1.9"' : 'null'
  })
  await context.addInitScript(() => {
    window.webkit = { messageHandlers: { quorin: { postMessage: (text) => window.__benchShell(text) } } }
  })
  await context.addInitScript((url) => {
    if (localStorage.getItem('server_url') === null) localStorage.setItem('server_url', url)
  }, api.url)
  await context.addInitScript(WATCH, NOTEBOOKS)
  const page = await context.newPage()
  await page.goto(`${web.origin}/login`)
  await page.getByLabel('Email').fill(DEMO_EMAIL)
  await page.getByLabel('Password').fill(DEMO_PASSWORD)
  const firstProfile = process.env.BENCH_PROFILE === 'first' ? await context.newCDPSession(page) : null
  if (firstProfile) {
    await firstProfile.send('Profiler.enable')
    await firstProfile.send('Profiler.start')
  }
  // The page's tasks by thread time (the processor time they took, which a
  // loaded machine stretches less than their wall time), from the sign-in
  // until the list is cached.
  const tracing = process.env.BENCH_TRACE ? await context.newCDPSession(page) : null
  const traceEvents = []
  if (tracing) {
    tracing.on('Tracing.dataCollected', (e) => traceEvents.push(...e.value))
    await tracing.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' })
  }
  const signInAt = await page.evaluate(() => performance.now())
  await page.getByRole('button', { name: 'Sign In', exact: true }).click()
  await page.waitForFunction(() => window.__bench.painted !== null, null, { timeout: 120_000 })
  results.firstSignIn = (await page.evaluate(() => window.__bench.painted)) - signInAt
  if (firstProfile) {
    await page.waitForLoadState('networkidle')
    writeFileSync('/tmp/large-account.cpuprofile', JSON.stringify((await firstProfile.send('Profiler.stop')).profile))
  }
  // The first answer taken in: its longest task.
  await page.waitForLoadState('networkidle')
  results.firstAnswerLongest = Math.max(0, ...(await page.evaluate(() => window.__bench.longTasks)))
  results.heapMiB = await page.evaluate(() => Math.round((performance.memory?.usedJSHeapSize ?? 0) / 1048576))
  while ((await cachedLength(page)) < NOTES) await page.waitForTimeout(100)
  if (tracing) {
    const complete = new Promise((resolve) => tracing.once('Tracing.tracingComplete', resolve))
    await tracing.send('Tracing.end')
    await complete
    // The page's main thread: the one that ran the most script.
    const calls = new Map()
    for (const e of traceEvents) if (e.name === 'FunctionCall') calls.set(e.tid, (calls.get(e.tid) ?? 0) + 1)
    const main = [...calls].sort((a, b) => b[1] - a[1])[0]?.[0]
    const tasks = traceEvents.filter((e) => e.name === 'RunTask' && e.ph === 'X' && e.tid === main && e.tdur !== undefined)
    const cpu = tasks.map((e) => e.tdur / 1000).sort((a, b) => b - a)
    results.firstTaskCpu = { longest: cpu.slice(0, 5), over50: cpu.filter((t) => t > 50).length, total: cpu.reduce((a, b) => a + b, 0) }
  }

  if (process.env.BENCH_PROFILE === 'online' || process.env.BENCH_PROFILE === 'offline') {
    const cdp = await context.newCDPSession(page)
    await cdp.send('Profiler.enable')
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
    api.setFault({ down: process.env.BENCH_PROFILE === 'offline' })
    await cdp.send('Profiler.start')
    await page.reload()
    await page.waitForFunction(() => window.__bench.painted !== null, null, { timeout: 60_000 })
    await page.waitForTimeout(1000)
    const { profile } = await cdp.send('Profiler.stop')
    writeFileSync('/tmp/large-account.cpuprofile', JSON.stringify(profile))
    api.clearFaults()
  }
  for (let i = 0; i < RUNS * 2; i++) {
    const offline = i % 2 === 1
    if (offline) api.setFault({ down: true })
    else api.clearFaults()
    await page.reload()
    await page.waitForFunction(() => window.__bench.painted !== null, null, { timeout: 60_000 })
    await page.waitForLoadState('networkidle').catch(() => undefined)
    const { painted, longTasks } = await page.evaluate(() => window.__bench)
    results[offline ? 'offline' : 'online'].push(painted)
    results[offline ? 'longestOffline' : 'longestOnline'].push(Math.max(0, ...longTasks))
  }
  await context.close()
} finally {
  await browser.close()
  await api.close()
  await web.close()
}

printRestartTable(`Restart of an account of ${NOTES} notes in ${NOTEBOOKS} notebooks (Chromium, headless):`, [
  ['reload to the sidebar painted, server answering', results.online, 'under 500 ms'],
  ['reload to the sidebar painted, server out of reach', results.offline, 'under 500 ms'],
  ['longest task of a restart, server answering', results.longestOnline, 'under 50 ms'],
  ['longest task of a restart, server out of reach', results.longestOffline, 'under 50 ms'],
])
console.log(`| first sign-in: sign-in sent to the sidebar painted | | ${ms(results.firstSignIn)} | | 1 | under 600 ms |`)
console.log(`| longest task of the first sign-in (the list answer taken in) | | ${ms(results.firstAnswerLongest)} | | 1 | under 50 ms |`)
console.log(`page's script heap after the first sign-in: ${results.heapMiB} MiB`)
if (results.firstTaskCpu) {
  const { longest, over50, total } = results.firstTaskCpu
  console.log(`first sign-in until the list is cached, the page's tasks by thread time: longest ${longest.map(ms).join(', ')}; ${over50} over 50 ms; ${ms(total)} in all`)
}
mkdirSync(RESULTS, { recursive: true })
writeFileSync(`${RESULTS}/web-large-account.json`, JSON.stringify({ notes: NOTES, notebooks: NOTEBOOKS, ...results }, null, 2))
