#!/usr/bin/env node
// Benchmark of typing in a large note (not a test): keystroke to the next
// painted frame in a note of about 1 MB of mixed content (headings, lists,
// tables, code), in Chromium, over the note page with the rich-text editor;
// and, separately, the cost of serialising that document to HTML, which the
// editor does after every change. Also the route change to an editable note.
//
//   npx vite build && node bench/editor/keystroke.mjs [--keys 200] [--size 1000000]
//
// Prints a table and writes bench/results/editor-keystroke.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { loadavg } from 'node:os'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { DEMO_EMAIL, DEMO_PASSWORD, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { END_MARKER, largeContent } from './largeNote.mjs'
import { stats, timeKeysInPage } from './pageTiming.mjs'

const { values } = parseArgs({ options: { keys: { type: 'string', default: '200' }, size: { type: 'string', default: '1000000' } } })
const KEYS = Number(values.keys)
const SIZE = Number(values.size)
const DIST = fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const ms = (n) => `${n.toFixed(1)} ms`

const content = largeContent(SIZE)
const web = await startStaticServer(DIST)
const api = await startFixtureServer({ port: 0, allowedOrigins: [web.origin] })
let note
api.seed((data) => {
  note = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Big', content })
})
const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } })
  await context.addInitScript((url) => localStorage.setItem('server_url', url), api.url)
  const page = await context.newPage()
  page.on('crash', () => console.error('The page crashed.'))
  page.on('close', () => console.error('The page closed.'))
  await page.goto(`${web.origin}/login`)
  await page.getByLabel('Email').fill(DEMO_EMAIL)
  await page.getByLabel('Password').fill(DEMO_PASSWORD)
  await page.getByRole('button', { name: 'Sign In', exact: true }).click()
  await page.waitForURL((u) => u.pathname === '/')

  // Route change to an editable note: a click on the note's row, then the
  // editor in the document with the content's last section in it.
  const openStart = await page.evaluate(() => performance.now())
  await page.locator('.note-tree').getByText('Big', { exact: true }).first().click()
  await page.locator('.quorin-editor[contenteditable="true"]').getByText(END_MARKER).waitFor({ timeout: 120_000 })
  const openMs = (await page.evaluate(() => performance.now())) - openStart

  // Caret at the end of the first block, so every key reflows the rest.
  await page.evaluate((f) => new Function(`return ${f}`)()(), String(timeKeysInPage))
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.press(String.fromCharCode(97 + (i % 26)))
    await page.waitForFunction((n) => window.__keyTimes.length >= n, i + 1)
  }
  const keyTimes = await page.evaluate(() => window.__keyTimes)

  // Serialisation alone, as after every change.
  const serialise = await page.evaluate(() => {
    const editor = document.querySelector('.quorin-editor').editor
    const times = []
    let length = 0
    for (let i = 0; i < 30; i++) {
      const t = performance.now()
      length = editor.getHTML().length
      times.push(performance.now() - t)
    }
    return { times, length }
  })

  const results = {
    contentChars: content.length,
    serialisedChars: serialise.length,
    keys: KEYS,
    loadAverage: loadavg().map((n) => Number(n.toFixed(2))),
    keystrokeToPaint: stats(keyTimes),
    getHTML: stats(serialise.times),
    openToEditable: openMs,
  }
  const line = (s) => `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms`
  console.log(`Chromium, load average ${results.loadAverage.join(' ')}`)
  console.log(`  keystroke to paint, min / median / p95 / max: ${line(results.keystrokeToPaint)} (n ${KEYS})`)
  console.log(`  getHTML, min / median / p95 / max: ${line(results.getHTML)}`)
  console.log(`  open to editable: ${ms(openMs)}`)
  mkdirSync(RESULTS, { recursive: true })
  writeFileSync(`${RESULTS}/editor-keystroke.json`, JSON.stringify(results, null, 2))
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}
