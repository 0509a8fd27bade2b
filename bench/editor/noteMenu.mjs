#!/usr/bin/env node
// Benchmark of the editor's "@" note menu on a large account (not a test):
// 10,000 notes signed in against the fixture server in Chromium. Words are
// typed after "@" in a note, one key at a time, and each key is timed from
// its event until the menu shows the notes for the query so far (the DOM
// of the list written) and until the frame after that. The menu's answer is
// checked against the notes service's own search for the same query.
//
//   npx vite build && node bench/editor/noteMenu.mjs [--rounds 4] [--dist dist]
//
// `--dist` runs another build (for a comparison with an earlier one).
// Prints a table and writes bench/results/editor-note-menu.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, DEMO_PASSWORD, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { signedInPage } from '../signedInPage.mjs'

const { values } = parseArgs({ options: { rounds: { type: 'string', default: '4' }, dist: { type: 'string', default: '' } } })
const ROUNDS = Number(values.rounds)
const NOTES = 10_000
const DIST = values.dist ? resolve(values.dist) : fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))
// Broad words (nearly every note matches), narrow ones, and one that matches nothing.
const WORDS = ['', 'note', 'topic', 'gamma', 'note9999', 'qqq']

const sorted = (xs) => [...xs].sort((a, b) => a - b)
const pct = (xs, p) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * p) - 1)]
const ms = (n) => `${n.toFixed(1)} ms`

const web = await startStaticServer(DIST)
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
let target = null
api.seed((data) => {
  const user = findUserByEmail(data, DEMO_EMAIL)
  const books = Array.from({ length: 100 }, (_, i) => createNoteRecord(data, user, { title: `Notebook ${i}`, type: 'folder' }))
  for (let i = 0; i < NOTES; i++) {
    createNoteRecord(data, user, {
      title: `Note${i} about topic ${i % 97}`,
      content: `<p>Paragraph of note ${i}, with some words to search in: alpha beta gamma ${i % 13}.</p>`,
      parent_id: books[i % books.length].id,
    })
  }
  target = createNoteRecord(data, user, { title: 'Where the links go', content: '<p>Links:</p>' })
})

// What the notes service answers for a query: the labels the menu should show.
const login = await (
  await fetch(`${api.url}/api/auth/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email: DEMO_EMAIL, password: DEMO_PASSWORD }) })
).json()
async function expectedLabels(query) {
  const qs = new URLSearchParams({ all: 'true', ...(query ? { search: query } : {}) })
  const list = await (await fetch(`${api.url}/api/notes?${qs}`, { headers: { Authorization: `Bearer ${login.access_token}` } })).json()
  const labels = list.filter((n) => n.type === 'note').slice(0, 10).map((n) => n.title || 'Untitled')
  return labels.length ? labels : ['No notes found']
}

const PAGE_HELPERS = () => {
  const m = { t0: 0, written: 0, painted: 0 }
  window.__menu = m
  document.addEventListener('keydown', (e) => Object.assign(m, { t0: e.timeStamp, written: 0, painted: 0 }), true)
  new MutationObserver((records) => {
    if (!records.some((r) => r.target instanceof Element && r.target.closest('.notelink-dropdown'))) return
    const at = performance.now()
    m.written = at
    requestAnimationFrame(() => setTimeout(() => { if (m.written === at) m.painted = performance.now() }))
  }).observe(document, { childList: true, subtree: true })
  window.__menuLabels = () =>
    [...document.querySelectorAll('.notelink-dropdown .notelink-label, .notelink-dropdown .notelink-empty')].map((el) => el.textContent)
}

const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
const samples = { written: [], painted: [], byWord: {} }
try {
  const { context, page } = await signedInPage(browser, { webOrigin: web.origin, apiUrl: api.url, initScripts: [PAGE_HELPERS] })
  await page.waitForFunction((n) => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('notes').notes.length > n, NOTES, { timeout: 120_000 })
  await page.evaluate((id) => document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(`/notes/${id}`), target.id)
  const editor = page.locator('.quorin-editor[contenteditable="true"]')
  await editor.getByText('Links:').waitFor({ timeout: 60_000 })
  await editor.locator('p').first().click()
  await page.keyboard.press('End')

  for (let round = 0; round < ROUNDS; round++) {
    for (const word of WORDS) {
      // " @" opens the menu on the empty query, then each key extends it.
      const keys = [' ', '@', ...word]
      for (let i = 0; i < keys.length; i++) {
        const before = await page.evaluate(() => performance.now())
        await page.keyboard.press(keys[i] === ' ' ? 'Space' : keys[i])
        if (keys[i] === ' ') continue
        const query = keys.slice(2, i + 1).join('')
        const want = (await expectedLabels(query)).join('\n')
        await page.waitForFunction(
          ([want, before]) => window.__menu.t0 > before && window.__menu.painted > 0 && window.__menuLabels().join('\n') === want,
          [want, before],
          { timeout: 30_000 },
        ).catch(async (e) => {
          console.error({ query, want, shown: await page.evaluate(() => [window.__menu, window.__menuLabels()]) })
          throw e
        })
        const { t0, written, painted } = await page.evaluate(() => window.__menu)
        samples.written.push(written - t0)
        samples.painted.push(painted - t0)
        ;(samples.byWord[word || '(empty)'] ??= []).push(painted - t0)
      }
      await page.keyboard.press('Escape')
      for (let i = 0; i < word.length + 2; i++) await page.keyboard.press('Backspace')
    }
  }
  await context.close()
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}

console.log(`"@" menu with ${NOTES} notes (Chromium, headless), ${samples.written.length} keys:`)
console.log('| timed | median | p95 | max | target |\n|---|---|---|---|---|')
console.log(`| key to list written | ${ms(pct(samples.written, 0.5))} | ${ms(pct(samples.written, 0.95))} | ${ms(Math.max(...samples.written))} | |`)
console.log(`| key to the frame after | ${ms(pct(samples.painted, 0.5))} | ${ms(pct(samples.painted, 0.95))} | ${ms(Math.max(...samples.painted))} | under 100 ms at p95 |`)
for (const [word, xs] of Object.entries(samples.byWord)) console.log(`  "@${word === '(empty)' ? '' : word}": median ${ms(pct(xs, 0.5))}, p95 ${ms(pct(xs, 0.95))}`)
mkdirSync(RESULTS, { recursive: true })
writeFileSync(`${RESULTS}/editor-note-menu.json`, JSON.stringify({ notes: NOTES, dist: DIST, ...samples }, null, 2))
