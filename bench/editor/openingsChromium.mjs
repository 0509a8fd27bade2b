#!/usr/bin/env node
// The reference of `shellOpenings.mjs` in Chromium (not a test): the same
// account and the same openings by route, in headless Chromium, with what the
// page keeps read every `--every` openings after two forced garbage
// collections: the script heap in use, and the documents, elements and
// script event listeners alive (DevTools protocol). A page that keeps an
// editor, a node view or a listener per opening shows it here as a count
// that grows.
//
//   npm run build && node bench/editor/openingsChromium.mjs [--notes 10000] [--openings 600] [--every 50] [--rich-every 4] [--dist another/build]
//
// Prints a line per sample and writes bench/results/openings-chromium.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { out } from '../shellRuns.mjs'
import { signedInPage } from '../signedInPage.mjs'
import { OPENING_OPTIONS, openByRoute, seedOpenings } from './openingNotes.mjs'
import { stats } from './pageTiming.mjs'

const { values } = parseArgs({
  options: {
    ...OPENING_OPTIONS,
    dist: { type: 'string' },
  },
})
const OPENINGS = Number(values.openings)
const EVERY = Number(values.every)
const web = await startStaticServer(values.dist ?? fileURLToPath(new URL('../../dist', import.meta.url)))
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
const order = seedOpenings(api, { notes: Number(values.notes), openings: OPENINGS, richEvery: Number(values['rich-every']) })
const load = loadavg()
const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
const samples = []
const times = []
try {
  const { page } = await signedInPage(browser, { webOrigin: web.origin, apiUrl: api.url })
  await page.waitForSelector('.note-tree .notebook-row')
  const cdp = await page.context().newCDPSession(page)
  const sample = async (openings) => {
    await cdp.send('HeapProfiler.collectGarbage')
    await cdp.send('HeapProfiler.collectGarbage')
    const { documents, nodes, jsEventListeners } = await cdp.send('Memory.getDOMCounters')
    const { usedSize } = await cdp.send('Runtime.getHeapUsage')
    const s = { openings, heapMiB: Number((usedSize / 2 ** 20).toFixed(1)), documents, nodes, listeners: jsEventListeners }
    samples.push(s)
    console.log(`openings ${String(openings).padStart(4)}: script heap ${s.heapMiB} MiB, documents ${documents}, nodes ${nodes}, listeners ${jsEventListeners}`)
  }
  await sample(0)
  for (let i = 0; i < OPENINGS; i++) {
    const { id, marker, rich } = order[i]
    times.push(await page.evaluate(`(${openByRoute})(${JSON.stringify(id)}, ${JSON.stringify(marker)}, ${rich})`))
    if ((i + 1) % EVERY === 0) await sample(i + 1)
  }
} finally {
  await browser.close()
  await api.close()
  await web.close?.()
}
const results = { engine: 'Chromium', date: new Date().toISOString(), loadAverage: load.map((n) => Number(n.toFixed(2))), openingMs: stats(times), samples }
mkdirSync(out, { recursive: true })
writeFileSync(join(out, 'openings-chromium.json'), JSON.stringify(results, null, 2))
const s = results.openingMs
console.log(`Chromium, load average ${results.loadAverage.join(' ')}; opening: ${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})`)
