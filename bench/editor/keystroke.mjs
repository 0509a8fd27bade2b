#!/usr/bin/env node
// Benchmark of typing in a large note (not a test): keystroke to the next
// painted frame in a note of about 1 MB of mixed content (headings, lists,
// tables, code), in Chromium, over the note page with the rich-text editor;
// and, separately, the cost of serialising that document to HTML, which the
// editor does after every change. Also the route change to an editable note.
//
//   npx vite build && node bench/editor/keystroke.mjs [--keys 200] [--size 1000000] [--at start,middle,end] [--dist other/dist]
//
// The keys go with the caret at the end of the first block, in the middle of
// the note (scrolled to half its height) and at its end (Ctrl+End); then the
// page is scrolled through from the top, 600 px a frame, and the gaps
// between frames are kept.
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
import { placeCaret, scrollFrames, stats, timeKeysInPage } from './pageTiming.mjs'

const { values } = parseArgs({
  options: {
    keys: { type: 'string', default: '200' },
    size: { type: 'string', default: '1000000' },
    at: { type: 'string', default: 'start,middle,end' },
    dist: { type: 'string' },
  },
})
const KEYS = Number(values.keys)
const SIZE = Number(values.size)
const PLACES = values.at.split(',')
const DIST = values.dist ?? fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const ms = (n) => `${n.toFixed(1)} ms`

const content = largeContent(SIZE)
const web = await startStaticServer(DIST)
const api = await startFixtureServer({ port: 0, allowedOrigins: [web.origin] })
api.seed((data) => {
  createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Big', content })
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
  // editor in the document with the note's first heading in it.
  const openStart = await page.evaluate(() => performance.now())
  await page.locator('.note-tree').getByText('Big', { exact: true }).first().click()
  await page.locator('.quorin-editor[contenteditable="true"]').getByText('Section 0', { exact: true }).waitFor({ timeout: 120_000 })
  const openMs = (await page.evaluate(() => performance.now())) - openStart
  // The rest of the note in: the last block in the editor, or the editor
  // holding part of it and the page idle for a while (its parse is over).
  await page.waitForFunction(
    (marker) => document.querySelector('.quorin-editor').lastElementChild?.textContent === marker || document.querySelector('.editor-wrap > .held-blocks:last-child')?.offsetHeight > 0,
    END_MARKER,
    { timeout: 120_000 },
  )
  await page.evaluate(async () => {
    let quiet = 0
    while (quiet < 10) {
      const remaining = await new Promise((r) => requestIdleCallback((d) => r(d.timeRemaining())))
      quiet = remaining >= 45 ? quiet + 1 : 0
    }
  })

  const call = (f, ...args) => page.evaluate(([f, args]) => new Function(`return ${f}`)()(...args), [String(f), args])
  const keyTimes = {}
  for (const where of PLACES) {
    const before = await call(placeCaret, where)
    await call(timeKeysInPage, true)
    let typed = ''
    for (let i = 0; i < KEYS; i++) {
      const key = String.fromCharCode(97 + (i % 26))
      typed += key
      await page.keyboard.press(key)
      await page.waitForFunction((n) => window.__keyTimes.length >= n, i + 1)
    }
    const after = await page.evaluate(() => document.querySelector('.quorin-editor').editor.state.selection.$from.parent.textContent)
    if (after !== before + typed) throw new Error(`the keys at "${where}" did not land at the caret: "${after.slice(-60)}"`)
    keyTimes[where] = await page.evaluate(() => window.__keyTimes)
  }
  const scrollGaps = await call(scrollFrames, 600, 300)
  const editorBlocks = await page.evaluate(() => document.querySelector('.quorin-editor').childElementCount)

  // Serialisation alone, of what the editor holds.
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
    dist: DIST,
    keystrokeToPaint: Object.fromEntries(Object.entries(keyTimes).map(([where, times]) => [where, stats(times)])),
    scrollFrameGaps: stats(scrollGaps),
    editorBlocksAfterScrolling: editorBlocks,
    getHTML: stats(serialise.times),
    openToEditable: openMs,
  }
  const line = (s) => `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms`
  console.log(`Chromium, load average ${results.loadAverage.join(' ')}`)
  for (const [where, s] of Object.entries(results.keystrokeToPaint)) console.log(`  keystroke to paint at the ${where}, min / median / p95 / max: ${line(s)} (n ${KEYS})`)
  console.log(`  frame gaps scrolling from the top, min / median / p95 / max: ${line(results.scrollFrameGaps)} (n ${results.scrollFrameGaps.n})`)
  console.log(`  blocks in the editor after scrolling: ${editorBlocks}`)
  console.log(`  getHTML of what the editor holds, min / median / p95 / max: ${line(results.getHTML)}`)
  console.log(`  open to the first heading in the editor: ${ms(openMs)}`)
  mkdirSync(RESULTS, { recursive: true })
  writeFileSync(`${RESULTS}/editor-keystroke.json`, JSON.stringify(results, null, 2))
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}
