#!/usr/bin/env node
// Memory of the shell's web process over many note openings (WebKitGTK, the
// engine users run; not a test). The program as built, started by
// WebKitWebDriver with `--automation` in fresh folders, signs in to a large
// account on the fixture server (10,000 short notes in 100 notebooks, plus
// notes with formulas, a diagram, an image and a table), then opens notes
// one after another by route, as a note link or the sidebar does: every
// `--rich-every`th opening a rich note (each with formulas and a diagram of
// its own, so nothing can be served from a cache of earlier renderings), the
// others short notes, each note opened once. An opening is timed in the page
// from the route change until the editor holds the note's last paragraph,
// plus the next frame; a rich note is then left until its diagram is drawn.
//
// The web processes of the shell (the main window's and the pre-loaded
// quick-note window's) are read from /proc every `--every` openings and
// after `--idle` seconds of doing nothing: RSS (`VmRSS`) and PSS (`Pss` of
// `smaps_rollup`) and what the engine weighs against its memory limit (the
// private dirty pages of mappings without a file), with the page's element
// count beside them.
//
//   scripts/build.sh
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor/shellOpenings.mjs
//     [--notes 10000] [--openings 600] [--every 50] [--idle 60] [--rich-every 4] [--binary path/to/quorin]
//
// --binary runs another build (e.g. main's, copied aside), for a
// before-and-after comparison in one sitting.
//
// Prints a table and writes bench/results/shell-openings-<label>.json.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { join, resolve } from 'node:path'
import { parseArgs } from 'node:util'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { descendants, out, repo } from '../shellRuns.mjs'
import { startSignedInShell } from '../shellSession.mjs'
import { OPENING_OPTIONS, openByRoute, seedOpenings } from './openingNotes.mjs'
import { stats } from './pageTiming.mjs'

const { values } = parseArgs({
  options: {
    ...OPENING_OPTIONS,
    idle: { type: 'string', default: '60' },
    binary: { type: 'string' },
    label: { type: 'string', default: 'current' },
  },
})
const NOTES = Number(values.notes)
const OPENINGS = Number(values.openings)
const EVERY = Number(values.every)
const IDLE_S = Number(values.idle)
const RICH_EVERY = Number(values['rich-every'])
const binary = values.binary ? resolve(values.binary) : join(repo, 'build/shell/quorin')

const api = await startFixtureServer()
const order = seedOpenings(api, { notes: NOTES, openings: OPENINGS, richEvery: RICH_EVERY })

/**
 * What the engine weighs against its memory limit: the private dirty pages
 * of the mappings without a file, in KiB.
 */
function anonymousDirty(pid) {
  let total = 0
  let anonymous = false
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/)
    if (head) anonymous = head[1] === ''
    else if (anonymous && line.startsWith('Private_Dirty:')) total += Number(line.split(/\s+/)[1])
  }
  return total
}

/** The web processes below the driver, each with its RSS, PSS and anonymous dirty pages in KiB, largest first. */
function webProcesses(driverPid) {
  const found = []
  for (const pid of descendants(driverPid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue
      const rss = Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)[1])
      const pss = Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1])
      found.push({ pid, rss, pss, footprint: anonymousDirty(pid) })
    } catch {
      // ended meanwhile
    }
  }
  return found.sort((a, b) => b.rss - a.rss)
}

const MiB = (kib) => Math.round(kib / 1024)
const loadAtStart = loadavg()
const { driver, close, driverPid } = await startSignedInShell({
  binary,
  api,
  readySelector: '.note-tree .notebook-row',
  folderPrefix: 'qb-openings-',
})
const samples = []
const times = []
const sample = async (openings, what) => {
  const procs = webProcesses(driverPid)
  const elements = await driver.execute('return document.getElementsByTagName("*").length')
  const s = { openings, what, load: Number(loadavg()[0].toFixed(2)), main: procs[0], all: procs, elements }
  samples.push(s)
  console.log(
    `${what.padEnd(16)} openings ${String(openings).padStart(4)}: main web process RSS ${MiB(s.main.rss)} MiB, PSS ${MiB(s.main.pss)} MiB, anonymous dirty ${MiB(s.main.footprint)} MiB` +
      `; all web processes RSS ${MiB(procs.reduce((t, p) => t + p.rss, 0))} MiB; elements ${elements}; load ${s.load}`,
  )
}
// WebKit refuses a page more than 100 history entries added or replaced in
// 10 s, and the router then loads the whole page again at the new address:
// each opening by route is two of them (the entry left behind keeps its
// scroll position), so the openings keep under 48 in any 10 s.
const HISTORY_WINDOW_MS = 10_000
const OPENINGS_PER_WINDOW = 48
const pushedAt = []
async function underHistoryLimit() {
  if (pushedAt.length < OPENINGS_PER_WINDOW) return
  const wait = pushedAt[pushedAt.length - OPENINGS_PER_WINDOW] + HISTORY_WINDOW_MS + 50 - Date.now()
  if (wait > 0) await new Promise((r) => setTimeout(r, wait))
}
try {
  await sample(0, 'signed in')
  for (let i = 0; i < OPENINGS; i++) {
    const { id, marker, rich: isRich } = order[i]
    await underHistoryLimit()
    pushedAt.push(Date.now())
    times.push(await driver.executeAsync(`const done = arguments[3]; (${openByRoute})(arguments[0], arguments[1], arguments[2]).then(done)`, id, marker, isRich))
    if ((i + 1) % EVERY === 0) await sample(i + 1, 'after openings')
  }
  if (IDLE_S > 0) {
    await new Promise((r) => setTimeout(r, IDLE_S * 1000))
    await sample(OPENINGS, `idle ${IDLE_S} s`)
  }
} finally {
  await close()
  await api.close()
}

// Growth is read from the signed-in page, not from a later sample: what the
// openings add is what a user's machine gives up. The peak is the largest
// sample of the main web process (RSS and PSS each); after idle is the last.
const signedIn = samples[0]
const last = samples[samples.length - 1]
const peakOf = (field) => samples.reduce((best, s) => (s.main[field] > best.main[field] ? s : best))
const growth = (s, field) => MiB(s.main[field] - signedIn.main[field])
const results = {
  binary,
  date: new Date().toISOString(),
  notes: NOTES,
  openings: OPENINGS,
  richEvery: RICH_EVERY,
  loadAverage: { start: loadAtStart.map((n) => Number(n.toFixed(2))), end: loadavg().map((n) => Number(n.toFixed(2))) },
  openingMs: stats(times),
  openingMsFirst50: stats(times.slice(0, 50)),
  openingMsLast50: stats(times.slice(-50)),
  growthFromSignInMiB: {
    peak: { rss: growth(peakOf('rss'), 'rss'), pss: growth(peakOf('pss'), 'pss'), rssAtOpenings: peakOf('rss').openings },
    last: { what: last.what, rss: growth(last, 'rss'), pss: growth(last, 'pss') },
  },
  samples,
}
mkdirSync(out, { recursive: true })
writeFileSync(join(out, `shell-openings-${values.label}.json`), JSON.stringify(results, null, 2))
const line = (s) => `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})`
console.log(`binary ${binary}; ${NOTES} notes; load average at start ${results.loadAverage.start.join(' ')}, at end ${results.loadAverage.end.join(' ')}`)
console.log(`opening, route change to the last paragraph painted: ${line(results.openingMs)}`)
console.log(`  first 50: ${line(results.openingMsFirst50)}; last 50: ${line(results.openingMsLast50)}`)
{
  const { peak, last: end } = results.growthFromSignInMiB
  console.log(
    `main web process from sign-in (RSS ${MiB(signedIn.main.rss)} MiB): at the peak (${peak.rssAtOpenings} openings) RSS +${peak.rss} MiB, PSS +${peak.pss} MiB; ` +
      `at the last sample (${end.what}) RSS ${end.rss >= 0 ? '+' : ''}${end.rss} MiB, PSS ${end.pss >= 0 ? '+' : ''}${end.pss} MiB`,
  )
}
