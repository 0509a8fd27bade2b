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
import { loadavg } from 'node:os'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { END_MARKER, largeContent } from './largeNote.mjs'
import { openAndTime as openInPage, stats } from './pageTiming.mjs'
import { signedInPage } from '../signedInPage.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '15' } } })
const RUNS = Number(values.runs)
const DIST = fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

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
  const { page } = await signedInPage(browser, { webOrigin: web.origin, apiUrl: api.url })
  await page.locator('.note-tree a.tree-row[title="Small note"]').first().waitFor()

  const openAndTime = (title, marker) => page.evaluate(([f, title, marker]) => new Function(`return ${f}`)()(title, marker), [String(openInPage), title, marker])

  // The first opening also loads the note page's script.
  await openAndTime('Small note', 'small')
  const first = await openAndTime('Large note', END_MARKER)
  for (let i = 0; i < RUNS; i++) {
    await openAndTime('Small note', 'small')
    times.push(await openAndTime('Large note', END_MARKER))
  }
  const result = {
    engine: 'Chromium',
    loadAverage: loadavg().map((n) => Number(n.toFixed(2))),
    contentBytes: content.length,
    firstOpenMs: first,
    openMs: stats(times),
  }
  const s = result.openMs
  console.log(`Chromium, load average ${result.loadAverage.join(' ')}: first opening ${first.toFixed(1)} ms; min / median / p95 / max ${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})`)
  mkdirSync(RESULTS, { recursive: true })
  writeFileSync(`${RESULTS}/editor-open-note.json`, JSON.stringify(result, null, 2))
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}
