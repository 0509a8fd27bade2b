#!/usr/bin/env node
// Benchmark of the sidebar with a large account (not a test): 10,000 notes
// in 300 notebooks, signed in against the fixture server in Chromium.
//
// Two ways to time one change:
//   - work: from the change (or the key's event) until the DOM is updated
//     and laid out, forced at once: what the change costs this page;
//   - to the next frame: until a task after the next animation frame, which
//     also holds the wait for that frame (up to one 16.7 ms frame at 60 Hz,
//     shown on its own in the first row).
// Changes measured:
//   - the notes list replaced as a sync or a save replaces it (one note
//     changed), with all notebooks collapsed and with ten of them open;
//   - keys typed into the search dialog, now faster and now slower than its
//     200 ms pause, so that answers (up to all 10,000 notes match) arrive
//     and are drawn between keys;
//   - the longest task while typing, which holds the handling of a broad answer.
//
//   npm run build && node bench/web/sidebar.mjs [--runs 40]
//
// Prints a table and writes bench/results/web-sidebar.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, DEMO_PASSWORD } from '../../tests/fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { seedLargeAccount } from './largeAccountSeed.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '40' } } })
const RUNS = Number(values.runs)
const NOTEBOOKS = 300
const NOTES = 10_000
const DIST = fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const sorted = (xs) => [...xs].sort((a, b) => a - b)
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)]
const p90 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.9) - 1)]
const ms = (n) => `${n.toFixed(1)} ms`

const web = await startStaticServer(DIST)
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
seedLargeAccount(api, { notes: NOTES, notebooks: NOTEBOOKS, pinned: (i) => i % 1000 === 0 })

// Page helpers: the frame wait, and the DOM brought up to date and laid out.
const PAGE_HELPERS = () => {
  window.__nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))
  // Vue writes the DOM in a microtask queued by the change; a later one runs after it.
  window.__laidOut = async () => {
    await Promise.resolve()
    await Promise.resolve()
    return document.body.getBoundingClientRect().height
  }
}

const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
const results = {}
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  await context.addInitScript((url) => localStorage.setItem('server_url', url), api.url)
  await context.addInitScript(PAGE_HELPERS)
  const page = await context.newPage()
  await page.goto(`${web.origin}/login`)
  await page.getByLabel('Email').fill(DEMO_EMAIL)
  await page.getByLabel('Password').fill(DEMO_PASSWORD)
  await page.getByRole('button', { name: 'Sign In', exact: true }).click()
  await page.waitForFunction((n) => document.querySelectorAll('.note-tree .notebook-row').length === n, NOTEBOOKS + 1, { timeout: 120_000 })
  await page.waitForLoadState('networkidle')

  results.frameWait = await page.evaluate(async (runs) => {
    const times = []
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now()
      document.body.dataset.run = String(i)
      await window.__nextFrame()
      times.push(performance.now() - t0)
    }
    return times
  }, RUNS)

  // One list change as a sync or a save makes it: a new list, one note new.
  const listChange = (runs) =>
    page.evaluate(async (runs) => {
      const notes = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('notes')
      const change = (i) => {
        const at = Math.floor(Math.random() * notes.notes.length)
        notes.notes = notes.notes.map((n, j) => (j === at ? { ...n, title: `${n.title} ${i}`, updated_at: new Date().toISOString() } : n))
      }
      const work = []
      const frame = []
      for (let i = 0; i < runs; i++) {
        let t0 = performance.now()
        change(i)
        await window.__laidOut()
        work.push(performance.now() - t0)
        await window.__nextFrame()
        t0 = performance.now()
        change(i)
        await window.__nextFrame()
        frame.push(performance.now() - t0)
      }
      return { work, frame }
    }, runs)

  await listChange(5) // warm-up
  results.treeCollapsed = await listChange(RUNS)
  for (let i = 1; i <= 10; i++) await page.locator('.note-tree .notebook-row').nth(i * 20).click()
  results.treeTenOpen = await listChange(RUNS)

  await page.keyboard.press('Control+k')
  const input = page.getByPlaceholder('Search pages...')
  await input.waitFor()
  await page.evaluate(() => {
    window.__keys = { work: [], frame: [], longTasks: [] }
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__keys.longTasks.push(e.duration)
    }).observe({ type: 'longtask' })
    document.addEventListener(
      'keydown',
      (e) => {
        const t0 = e.timeStamp
        // After the input event the key brings: the field and the dialog updated.
        e.target.addEventListener(
          'input',
          () => void window.__laidOut().then(() => window.__keys.work.push(performance.now() - t0)),
          { once: true },
        )
        void window.__nextFrame().then(() => window.__keys.frame.push(performance.now() - t0))
      },
      true,
    )
  })
  const words = ['alpha', 'note 12', 'topic 5', 'gamma', 'paragraph']
  for (let i = 0; i < Math.ceil(RUNS / 5); i++) {
    await input.fill('')
    for (const ch of words[i % words.length]) {
      await input.press(ch === ' ' ? 'Space' : ch)
      await page.waitForTimeout(i % 2 ? 60 : 260)
    }
  }
  await page.waitForTimeout(500)
  Object.assign(results, { typing: await page.evaluate(() => window.__keys) })
  await context.close()
} finally {
  await browser.close()
  await api.close()
  await web.close()
}

const rows = [
  ['the wait for the next frame alone', '', results.frameWait, ''],
  ['list change, notebooks collapsed', 'work', results.treeCollapsed.work, 'under 50 ms'],
  ['', 'to the next frame', results.treeCollapsed.frame, ''],
  ['list change, ten notebooks open', 'work', results.treeTenOpen.work, 'under 50 ms'],
  ['', 'to the next frame', results.treeTenOpen.frame, ''],
  ['key in the search field', 'work', results.typing.work, 'under 16 ms'],
  ['', 'to the next frame', results.typing.frame, ''],
  ['longest tasks while typing (answers)', '', results.typing.longTasks.length ? results.typing.longTasks : [0], ''],
]
console.log(`Sidebar with ${NOTES} notes in ${NOTEBOOKS} notebooks (Chromium, headless):`)
console.log('| change | timed | median | p90 | max | samples | target |')
console.log('|---|---|---|---|---|---|---|')
for (const [name, timed, xs, target] of rows) {
  console.log(`| ${name} | ${timed} | ${ms(median(xs))} | ${ms(p90(xs))} | ${ms(Math.max(...xs))} | ${xs.length} | ${target} |`)
}
mkdirSync(RESULTS, { recursive: true })
writeFileSync(`${RESULTS}/web-sidebar.json`, JSON.stringify({ notes: NOTES, notebooks: NOTEBOOKS, ...results }, null, 2))
