#!/usr/bin/env node
// The reference of `shellOpenings.mjs` in Chromium (not a test): the same
// account and the same openings by route, in headless Chromium, with what the
// page keeps read every `--every` openings after two forced garbage
// collections: the script heap in use, and the documents, elements and
// script event listeners alive (DevTools protocol). A page that keeps an
// editor, a node view or a listener per opening shows it here as a count
// that grows. Beside it, before the collections, the page's renderer process
// as the shell's benchmark reads its web process (RSS and PSS from /proc),
// and after `--idle` seconds of doing nothing: the growth from the
// signed-in page at the peak and after idle, the reference of the shell's.
//
//   npm run build && node bench/editor/openingsChromium.mjs [--notes 10000] [--openings 600] [--every 50] [--idle 60] [--rich-every 4] [--dist another/build]
//
// Prints a line per sample and writes bench/results/openings-chromium.json.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { descendants, out } from '../shellRuns.mjs'
import { signedInPage } from '../signedInPage.mjs'
import { OPENING_OPTIONS, openByRoute, seedOpenings } from './openingNotes.mjs'
import { stats } from './pageTiming.mjs'

const { values } = parseArgs({
  options: {
    ...OPENING_OPTIONS,
    dist: { type: 'string' },
    idle: { type: 'string', default: '60' },
  },
})
const IDLE_S = Number(values.idle)

/** The largest renderer process below `browserPid` (the page's), RSS and PSS in KiB. */
function rendererMemory(browserPid) {
  let largest = { rss: 0, pss: 0 }
  for (const pid of descendants(browserPid)) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue
      const rss = Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)[1])
      const pss = Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1])
      if (rss > largest.rss) largest = { pid, rss, pss }
    } catch {
      // ended meanwhile
    }
  }
  return largest
}
const MiB = (kib) => Math.round(kib / 1024)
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
  // Chromium is this process's child: its renderers are below it.
  const browserPid = process.pid
  const sample = async (openings, what = 'after openings') => {
    // Read before the forced collections, as the shell's process is read.
    const renderer = rendererMemory(browserPid)
    await cdp.send('HeapProfiler.collectGarbage')
    await cdp.send('HeapProfiler.collectGarbage')
    const { documents, nodes, jsEventListeners } = await cdp.send('Memory.getDOMCounters')
    const { usedSize } = await cdp.send('Runtime.getHeapUsage')
    const s = { openings, what, load: Number(loadavg()[0].toFixed(2)), renderer, heapMiB: Number((usedSize / 2 ** 20).toFixed(1)), documents, nodes, listeners: jsEventListeners }
    samples.push(s)
    console.log(`${what.padEnd(16)} openings ${String(openings).padStart(4)}: renderer RSS ${MiB(renderer.rss)} MiB, PSS ${MiB(renderer.pss)} MiB; ` +
      `script heap ${s.heapMiB} MiB, documents ${documents}, nodes ${nodes}, listeners ${jsEventListeners}; load ${s.load}`)
  }
  await sample(0, 'signed in')
  for (let i = 0; i < OPENINGS; i++) {
    const { id, marker, rich } = order[i]
    times.push(await page.evaluate(`(${openByRoute})(${JSON.stringify(id)}, ${JSON.stringify(marker)}, ${rich})`))
    if ((i + 1) % EVERY === 0) await sample(i + 1)
  }
  if (IDLE_S > 0) {
    await new Promise((r) => setTimeout(r, IDLE_S * 1000))
    await sample(OPENINGS, `idle ${IDLE_S} s`)
  }
} finally {
  await browser.close()
  await api.close()
  await web.close?.()
}
const signedIn = samples[0]
const last = samples[samples.length - 1]
const peakOf = (field) => samples.reduce((best, s) => (s.renderer[field] > best.renderer[field] ? s : best))
const growth = (s, field) => MiB(s.renderer[field] - signedIn.renderer[field])
const results = {
  engine: 'Chromium',
  date: new Date().toISOString(),
  loadAverage: load.map((n) => Number(n.toFixed(2))),
  loadAverageEnd: loadavg().map((n) => Number(n.toFixed(2))),
  openingMs: stats(times),
  growthFromSignInMiB: {
    peak: { rss: growth(peakOf('rss'), 'rss'), pss: growth(peakOf('pss'), 'pss'), rssAtOpenings: peakOf('rss').openings },
    last: { what: last.what, rss: growth(last, 'rss'), pss: growth(last, 'pss') },
  },
  samples,
}
mkdirSync(out, { recursive: true })
writeFileSync(join(out, 'openings-chromium.json'), JSON.stringify(results, null, 2))
const s = results.openingMs
console.log(`Chromium, load average ${results.loadAverage.join(' ')} to ${results.loadAverageEnd.join(' ')}; opening: ${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})`)
{
  const { peak, last: end } = results.growthFromSignInMiB
  console.log(`renderer from sign-in (RSS ${MiB(signedIn.renderer.rss)} MiB): at the peak (${peak.rssAtOpenings} openings) RSS +${peak.rss} MiB, PSS +${peak.pss} MiB; ` +
    `at the last sample (${end.what}) RSS ${end.rss} MiB, PSS ${end.pss} MiB`)
}
