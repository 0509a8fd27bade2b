#!/usr/bin/env node
// Benchmark of opening a large note (not a test): a note of about 1 MB of
// mixed content (headings, paragraphs with marks, lists, task lists,
// tables, code blocks), opened from the sidebar in Chromium against the
// fixture server. Timed in the page, from the click on the sidebar row
// until the editor holds the whole note and can be typed into (the marker
// at the note's end is in an editable editor), after the next frame.
// Between runs a small note is opened, so each run is a route change.
//
//   npx vite build && node bench/editor/openNote.mjs [--runs 15]
//
// Prints the figures and writes bench/results/editor-open-note.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, DEMO_PASSWORD, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '15' } } })
const RUNS = Number(values.runs)
const DIST = fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))
const END_MARKER = 'End of the large note'

const sorted = (xs) => [...xs].sort((a, b) => a - b)
const pick = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * q) - 1)]

/** About `bytes` of content the editor writes itself, of every common kind. */
function largeContent(bytes) {
  const parts = []
  let size = 0
  for (let i = 0; size < bytes; i++) {
    const section = [
      `<h2>Section ${i}</h2>`,
      `<p>Paragraph ${i} with <strong>bold</strong>, <em>italic</em>, <code>code</code> and a <a target="_blank" rel="noopener noreferrer nofollow" href="https://example.org/${i}">link</a>. Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore.</p>`,
      `<ul><li><p>First point ${i}</p></li><li><p>Second point</p><ul><li><p>Nested point</p></li></ul></li></ul>`,
      `<ul data-type="taskList"><li class="task-item" data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked"><span></span></label><div><p>Done ${i}</p></div></li><li class="task-item" data-checked="false" data-type="taskItem"><label><input type="checkbox"><span></span></label><div><p>Open ${i}</p></div></li></ul>`,
      `<table style="min-width: 75px"><colgroup><col><col><col></colgroup><tbody><tr><th><p>Name</p></th><th><p>Value</p></th><th><p>Note</p></th></tr><tr><td><p>row ${i}</p></td><td><p>${i * 7}</p></td><td><p>text</p></td></tr></tbody></table>`,
      `<pre class="code-block"><code class="language-ts">function f${i}(x: number): number {\n  return x * ${i}\n}</code></pre>`,
    ].join('')
    parts.push(section)
    size += section.length
  }
  parts.push(`<p>${END_MARKER}</p>`)
  return parts.join('')
}

const web = await startStaticServer(DIST)
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
const content = largeContent(1_000_000)
api.seed((data) => {
  const user = findUserByEmail(data, DEMO_EMAIL)
  createNoteRecord(data, user, { title: 'Large note', content })
  createNoteRecord(data, user, { title: 'Small note', content: '<p>small</p>' })
})

const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
const times = []
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  await context.addInitScript((url) => localStorage.setItem('server_url', url), api.url)
  const page = await context.newPage()
  await page.goto(`${web.origin}/login`)
  await page.getByLabel('Email').fill(DEMO_EMAIL)
  await page.getByLabel('Password').fill(DEMO_PASSWORD)
  await page.getByRole('button', { name: 'Sign In', exact: true }).click()
  await page.locator('.note-tree a.tree-row[title="Small note"]').first().waitFor()

  const openAndTime = (title, marker) =>
    page.evaluate(
      async ({ title, marker }) => {
        const start = performance.now()
        document.querySelector(`.note-tree a.tree-row[title="${title}"]`).click()
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
        for (;;) {
          const editor = document.querySelector('.note-content .tiptap[contenteditable="true"]')
          if (editor && editor.lastElementChild?.textContent === marker) break
          await frame()
        }
        await frame()
        return performance.now() - start
      },
      { title, marker },
    )

  // The first opening also loads the note page's script.
  await openAndTime('Small note', 'small')
  const first = await openAndTime('Large note', END_MARKER)
  for (let i = 0; i < RUNS; i++) {
    await openAndTime('Small note', 'small')
    times.push(await openAndTime('Large note', END_MARKER))
  }
  const result = {
    contentBytes: content.length,
    firstOpenMs: first,
    medianMs: pick(times, 0.5),
    p90Ms: pick(times, 0.9),
    runs: RUNS,
  }
  console.table({ 'open a 1 MB note: route change to editable': result })
  mkdirSync(RESULTS, { recursive: true })
  writeFileSync(`${RESULTS}/editor-open-note.json`, JSON.stringify(result, null, 2))
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}
