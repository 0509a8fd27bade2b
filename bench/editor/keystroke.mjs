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
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { DEMO_EMAIL, DEMO_PASSWORD, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'

const { values } = parseArgs({ options: { keys: { type: 'string', default: '200' }, size: { type: 'string', default: '1000000' } } })
const KEYS = Number(values.keys)
const SIZE = Number(values.size)
const DIST = fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * p) - 1)]
const ms = (n) => `${n.toFixed(1)} ms`

/** About `size` characters of content as the editor writes it, in repeated sections. */
function mixedContent(size) {
  const parts = []
  let total = 0
  for (let i = 0; total < size; i++) {
    const section =
      `<h2>Section ${i}</h2>` +
      `<p>Paragraph ${i} with <strong>bold</strong>, <em>italic</em> and <code>code</code> in a line of ordinary text that goes on for a while.</p>` +
      `<ul><li><p>first item ${i}</p></li><li><p>second item ${i}</p></li><li><p>third item ${i}</p></li></ul>` +
      `<table style="min-width: 75px"><colgroup><col><col><col></colgroup><tbody>` +
      `<tr><th><p>A</p></th><th><p>B</p></th><th><p>C</p></th></tr>` +
      `<tr><td><p>${i}</p></td><td><p>${i * 2}</p></td><td><p>${i * 3}</p></td></tr></tbody></table>` +
      `<pre class="code-block"><code class="language-js">function f${i}(x) {\n  return x * ${i}\n}</code></pre>`
    parts.push(section)
    total += section.length
  }
  return parts.join('')
}

const content = mixedContent(SIZE)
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
  const last = `function f${content.split('<h2>').length - 2}(x)`
  const openStart = await page.evaluate(() => performance.now())
  await page.locator('.note-tree').getByText('Big', { exact: true }).first().click()
  await page.locator('.quorin-editor[contenteditable="true"]').getByText(last).waitFor({ timeout: 120_000 })
  const openMs = (await page.evaluate(() => performance.now())) - openStart

  // Caret at the end of the first paragraph, so every key reflows the rest.
  await page.locator('.quorin-editor p').first().click()
  await page.keyboard.press('End')
  await page.evaluate(() => {
    window.__keyTimes = []
    document.querySelector('.quorin-editor').addEventListener(
      'keydown',
      (e) => {
        const start = e.timeStamp
        // The frame after the change: a callback of the next animation frame
        // runs before its paint, a task queued from it runs after.
        requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - start)))
      },
      true,
    )
  })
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
    keystrokeToPaint: { p50: pct(keyTimes, 0.5), p95: pct(keyTimes, 0.95), max: Math.max(...keyTimes) },
    getHTML: { p50: pct(serialise.times, 0.5), p95: pct(serialise.times, 0.95) },
    openToEditable: openMs,
  }
  console.table({
    'keystroke to paint p50': ms(results.keystrokeToPaint.p50),
    'keystroke to paint p95': ms(results.keystrokeToPaint.p95),
    'getHTML p50': ms(results.getHTML.p50),
    'getHTML p95': ms(results.getHTML.p95),
    'open to editable': ms(openMs),
  })
  mkdirSync(RESULTS, { recursive: true })
  writeFileSync(`${RESULTS}/editor-keystroke.json`, JSON.stringify(results, null, 2))
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}
