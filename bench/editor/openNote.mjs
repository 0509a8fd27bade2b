#!/usr/bin/env node
// Benchmark of opening a large note (not a test): a note of about 1 MB of
// mixed content (headings, paragraphs with marks, lists, task lists,
// tables, code blocks), opened from the sidebar in Chromium against the
// fixture server. Timed in the page, from the click on the sidebar row
// until the editor holds the whole note and can be typed into (the marker
// at the note's end is in an editable editor), after the next frame; then,
// in as many runs again, until its first screen takes a key (the caret at
// its start and a typed key in its first block), after the next frame.
// Between runs a small note is opened, so each run is a route change.
//
//   npx vite build && node bench/editor/openNote.mjs [--runs 15] [--dist another/build]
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
import { openAndTime as openInPage, openAndType as typeInPage, stats, untilSettled } from './pageTiming.mjs'
import { signedInPage } from '../signedInPage.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '15' }, dist: { type: 'string' } } })
const RUNS = Number(values.runs)
const DIST = values.dist ?? fileURLToPath(new URL('../../dist', import.meta.url))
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
  // Then until the first screen takes a key, each run left to finish its save.
  const typeAndTime = (title) => page.evaluate(([f, title]) => new Function(`return ${f}`)()(title), [String(typeInPage), title])
  const settle = () => page.evaluate(([f, marker]) => new Function(`return ${f}`)()(marker), [String(untilSettled), END_MARKER])
  const firstScreen = []
  for (let i = 0; i < RUNS; i++) {
    await openAndTime('Small note', 'small')
    firstScreen.push(await typeAndTime('Large note'))
    await settle()
  }
  const result = {
    engine: 'Chromium',
    loadAverage: loadavg().map((n) => Number(n.toFixed(2))),
    contentBytes: content.length,
    firstOpenMs: first,
    openMs: stats(times),
    firstScreenMs: stats(firstScreen),
  }
  const s = result.openMs
  const f = result.firstScreenMs
  console.log(`Chromium, load average ${result.loadAverage.join(' ')}: first opening ${first.toFixed(1)} ms; min / median / p95 / max ${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})`)
  console.log(`  until the first screen takes a key: ${f.min} / ${f.median} / ${f.p95} / ${f.max} ms (n ${f.n}); load average now ${loadavg().map((n) => n.toFixed(2)).join(' ')}`)
  mkdirSync(RESULTS, { recursive: true })
  writeFileSync(`${RESULTS}/editor-open-note.json`, JSON.stringify(result, null, 2))
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}
