// Restart of a large account inside the shell (WebKitGTK, assets from the
// embedded table): 10,000 notes in 100 notebooks on the fixture server. Not
// a test: a measurement to rerun by hand (see bench/README.md):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/shellLargeAccount.mjs [--runs 10] [--before DIR] [--notes N]
//
// `--notes N` seeds N notes instead of 10,000 (the same 100 notebooks): with
// a small account, what a start costs whatever the account's size.
// `--before DIR` also builds the source tree in DIR (an earlier commit, e.g.
// from `git archive`, with node_modules linked in) and alternates its runs
// with this tree's, so both are measured under the same load.
//
// One set of folders serves every run. The first run signs in (the page
// script fills in the form) and waits until the note list is in the page's
// database; every later run is a new shell process, alternately with the
// server answering and out of reach, timed by a page script from navigation
// start to the frame after the sidebar's notebooks appear, and from the
// process's start to the same frame. The longest wait between two frames
// until then is given too, and the longest task from the page's start:
// WebKit has no long-task timing, so a chain of timers measures how long the
// page's thread was held at most.
//
// Prints a table and writes bench/results/shell-large-account.json.

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { loadavg } from 'node:os'
import { DEMO_EMAIL, DEMO_PASSWORD } from '../tests/fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../tests/fixture-server/server.mjs'
import { buildShell, buildWeb, launchCold, out, runsArgument, startCredentialStore, startReportServer } from './shellRuns.mjs'
import { printRestartTable, seedLargeAccount } from './web/largeAccountSeed.mjs'

const runs = runsArgument(10)
const notesAt = process.argv.indexOf('--notes')
const NOTES = notesAt >= 0 ? Number(process.argv[notesAt + 1]) : 10_000
const NOTEBOOKS = 100
const reports = await startReportServer()
const api = await startFixtureServer({ allowedOrigins: ['quorin://app'] })
// --filler 5000 makes each note about 5 KB: a list answer of about 55 MB.
const fillerAt = process.argv.indexOf('--filler')
seedLargeAccount(api, { notes: NOTES, notebooks: NOTEBOOKS, filler: fillerAt >= 0 ? Number(process.argv[fillerAt + 1]) : 0 })

const pageScript = `<script>(() => {
  const report = (path, data) => fetch('${reports.origin}' + path + '?' + new URLSearchParams(data), { mode: 'no-cors' })
  if (localStorage.getItem('server_url') === null) localStorage.setItem('server_url', '${api.url}')
  let last = performance.now()
  let longestGap = 0
  // From the moment the sign-in is sent: the list answer received, taken in and drawn.
  let signedInAt = 0
  let longestAfterSignIn = 0
  let painted = false
  let listCached = false
  // The waits over 50 ms (or BENCH_GAP_MS) and the API requests until the
  // sidebar is painted, for a breakdown of each start (BENCH_GAPS=1).
  const gaps = []
  // Where the time goes: the database opened, its last answer before the
  // sidebar, and the tree first in the document.
  const marks = { dbOpen: 0, dbLast: 0, tree: 0 }
  const open = indexedDB.open.bind(indexedDB)
  indexedDB.open = (...a) => { marks.dbOpen ||= performance.now(); return open(...a) }
  for (const name of ['get', 'getAll', 'getAllKeys']) {
    const original = IDBObjectStore.prototype[name]
    IDBObjectStore.prototype[name] = function (...a) {
      const r = original.apply(this, a)
      // The texts of a long list are read after the sidebar is drawn: not part of what it waits for.
      if (typeof a[0] === 'string' && /\\u0001l\\d+$/.test(a[0])) return r
      r.addEventListener('success', () => { if (!painted) marks.dbLast = performance.now() })
      return r
    }
  }
  // WebKit has no long-task timing: a chain of zero-delay timers stands in
  // for it. Each turn sets the next (about 4 ms later once nested), so the
  // time between two turns is the longest the page's thread can have been
  // held by whatever ran between them: a task, or tasks and a frame's drawing
  // back to back. It bounds the longest task from above, within the 4 ms.
  let turn = performance.now()
  let longestTask = 0
  let longestTaskAfterSignIn = 0
  const probe = () => {
    const now = performance.now()
    const held = now - turn
    if (!painted) longestTask = Math.max(longestTask, held)
    if (signedInAt) longestTaskAfterSignIn = Math.max(longestTaskAfterSignIn, now - Math.max(turn, signedInAt))
    if (held > ${Number(process.env.BENCH_GAP_MS ?? 50)}) gaps.push('task ' + turn.toFixed(0) + '+' + held.toFixed(0))
    turn = now
    if (!painted || (signedInAt && !listCached)) setTimeout(probe, 0)
  }
  setTimeout(probe, 0)
  const frame = () => {
    const now = performance.now()
    longestGap = Math.max(longestGap, now - last)
    if (signedInAt) longestAfterSignIn = Math.max(longestAfterSignIn, now - Math.max(last, signedInAt))
    if (now - last > ${Number(process.env.BENCH_GAP_MS ?? 50)}) gaps.push('gap ' + last.toFixed(0) + '+' + (now - last).toFixed(0))
    last = now
    if (!marks.tree && document.querySelector('.note-tree')) marks.tree = now
    if (!painted && document.querySelectorAll('.note-tree .notebook-row').length >= ${NOTEBOOKS}) {
      painted = true
      // The waits until now; those after go to the report of the whole list cached.
      const until = { longestGap, longestAfterSignIn, longestTask, longestTaskAfterSignIn, gaps: gaps.splice(0).join('; ') }
      requestAnimationFrame(() => setTimeout(() => {
        const at = performance.now()
        const requests = []
        for (const r of performance.getEntriesByType('resource')) {
          if (r.name.includes('/api/')) requests.push('request ' + r.name.split('/api/')[1].slice(0, 30) + ' ' + r.startTime.toFixed(0) + '-' + r.responseEnd.toFixed(0))
        }
        // Marks the page's own code sets on its way to the first drawing, if any.
        const pageMarks = performance.getEntriesByType('mark').map((m) => m.name + ' ' + m.startTime.toFixed(0)).join(', ')
        report('/painted', { at, wall: performance.timeOrigin + at, ...until, signedInAt, ...marks, gaps: [until.gaps, ...requests].filter(Boolean).join('; '), pageMarks })
        cachedList()
      }))
      // A first sign-in: the frames are watched on, without a break, until the whole list is cached.
      if (signedInAt) requestAnimationFrame(frame)
      return
    }
    if (painted) {
      if (!listCached) requestAnimationFrame(frame)
      return
    }
    const email = document.querySelector('#login-email')
    if (email && !email.disabled && !email.dataset.filled) {
      email.dataset.filled = '1'
      const fill = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })) }
      fill(email, '${DEMO_EMAIL}')
      fill(document.querySelector('#login-password'), '${DEMO_PASSWORD}')
      document.querySelector('form button[type=submit]').click()
      signedInAt = performance.now()
    }
    requestAnimationFrame(frame)
  }
  requestAnimationFrame(frame)
  // Reports once the note list is in the page's database.
  const cachedList = () => {
    const open = indexedDB.open('quorin-data')
    open.onsuccess = () => {
      const db = open.result
      const read = db.transaction('entries').objectStore('entries').get('quorin_cached_notes')
      read.onsuccess = () => {
        db.close()
        // A long list is kept in pieces of 250, a short one whole.
        const kept = Array.isArray(read.result) ? read.result.length : (read.result?.__quorinPieces ?? 0) * 250
        if (kept >= ${NOTES}) {
          listCached = true
          const pageMarks = performance.getEntriesByType('mark').map((m) => m.name + ' ' + m.startTime.toFixed(0)).join(', ')
          report('/cached', { at: performance.now(), longestAfterSignIn, longestTaskAfterSignIn, gaps: gaps.join('; '), pageMarks })
        }
        else setTimeout(cachedList, 200)
      }
    }
  }
})()</script>`

const beforeAt = process.argv.indexOf('--before')
const beforeSrc = beforeAt >= 0 ? resolve(process.argv[beforeAt + 1]) : null
const variants = [{ name: 'after', src: undefined }]
if (beforeSrc) variants.unshift({ name: 'before', src: beforeSrc })
for (const v of variants) {
  const folder = join(out, `web-large-account-${v.name}`)
  // First in the head: the page's own first script opens the database, and the timing wraps that opening.
  buildWeb(folder, '/', pageScript, v.src, { first: true })
  v.shell = buildShell(folder, `build-web-large-account-${v.name}`, v.src)
  v.root = mkdtempSync(join(tmpdir(), 'qb-large-'))
  v.results = { online: [], offline: [], startOnline: [], startOffline: [], gapOnline: [], gapOffline: [], taskOnline: [], taskOffline: [], marks: [], load: [] }
}
const stopCredentialStore = await startCredentialStore()
try {
  // The sign-ins that fill the caches, and the longest wait between frames
  // from the start until the sidebar is painted: the list answer taken in.
  for (const v of variants) {
    const cached = reports.next('/cached', 300_000)
    const painted = reports.next('/painted', 300_000)
    const run = launchCold(v.shell, [], { root: v.root })
    try {
      const first = await painted
      v.results.firstGap = Number(first.get('longestGap'))
      v.results.firstGapAfterSignIn = Number(first.get('longestAfterSignIn'))
      v.results.firstTask = Number(first.get('longestTask'))
      v.results.firstTaskAfterSignIn = Number(first.get('longestTaskAfterSignIn'))
      v.results.firstSignIn = Number(first.get('at')) - Number(first.get('signedInAt'))
      if (process.env.BENCH_GAPS) console.log(`${v.name}, first sign-in until painted: ${first.get('gaps')}${first.get('pageMarks') ? `; marks: ${first.get('pageMarks')}` : ''}`)
      const whole = await cached
      v.results.firstGapUntilCached = Number(whole.get('longestAfterSignIn'))
      v.results.firstTaskUntilCached = Number(whole.get('longestTaskAfterSignIn'))
      v.results.firstCached = Number(whole.get('at')) - Number(first.get('signedInAt'))
      if (process.env.BENCH_GAPS) console.log(`${v.name}, first sign-in from painted until the list is cached: ${whole.get('gaps')}${whole.get('pageMarks') ? `; marks: ${whole.get('pageMarks')}` : ''}`)
      // The sign-in's tokens go to the credential store on their own: a small
      // account's list is cached before they are, and the process killed then
      // made every restart sign in again.
      await new Promise((r) => setTimeout(r, 2000))
    } finally {
      await run.stop()
    }
  }
  for (let i = 0; i < runs * 2; i++) {
    const offline = i % 2 === 1
    if (offline) api.setFault({ down: true })
    else api.clearFaults()
    for (const v of variants) {
      const painted = reports.next('/painted', 60_000)
      const spawnedAt = Date.now()
      const run = launchCold(v.shell, [], { root: v.root })
      try {
        const q = await painted
        const r = v.results
        r[offline ? 'offline' : 'online'].push(Number(q.get('at')))
        r[offline ? 'startOffline' : 'startOnline'].push(Number(q.get('wall')) - spawnedAt)
        r[offline ? 'gapOffline' : 'gapOnline'].push(Number(q.get('longestGap')))
        r[offline ? 'taskOffline' : 'taskOnline'].push(Number(q.get('longestTask')))
        r.load.push(loadavg()[0])
        if (process.env.BENCH_GAPS) console.log(`${v.name}, restart ${offline ? 'out of reach' : 'answering'} until painted: ${q.get('gaps')}${q.get('pageMarks') ? `; marks: ${q.get('pageMarks')}` : ''}`)
        r.marks.push({ offline, painted: Number(q.get('at')), pageMarks: q.get('pageMarks'), ...Object.fromEntries(['dbOpen', 'dbLast', 'tree'].map((k) => [k, Number(q.get(k))])) })
      } finally {
        await run.stop()
      }
    }
  }
} finally {
  stopCredentialStore()
  await reports.close()
  await api.close()
  for (const v of variants) rmSync(v.root, { recursive: true, force: true })
}

for (const { name, results } of variants) {
  const load = results.load
  printRestartTable(`Restart of an account of ${NOTES} notes in ${NOTEBOOKS} notebooks (shell, WebKitGTK, ${name}; load average ${Math.min(...load).toFixed(1)} to ${Math.max(...load).toFixed(1)}):`, [
    ['navigation start to the sidebar painted, server answering', results.online, 'under 500 ms'],
    ['navigation start to the sidebar painted, server out of reach', results.offline, 'under 500 ms'],
    ['process start to the sidebar painted, server answering', results.startOnline, ''],
    ['process start to the sidebar painted, server out of reach', results.startOffline, ''],
    ['longest wait between frames until then, server answering', results.gapOnline, ''],
    ['longest wait between frames until then, server out of reach', results.gapOffline, ''],
    ['longest task from the page start until then (at most), server answering', results.taskOnline, 'under 50 ms'],
    ['longest task from the page start until then (at most), server out of reach', results.taskOffline, 'under 50 ms'],
  ])
  console.log(`first sign-in: sign-in sent to the sidebar painted ${results.firstSignIn.toFixed(0)} ms, to the whole list cached ${results.firstCached.toFixed(0)} ms`)
  console.log(`longest wait between frames of the first sign-in, until the sidebar is painted: ${results.firstGap.toFixed(0)} ms; from the sign-in sent: ${results.firstGapAfterSignIn.toFixed(0)} ms; from the sign-in sent until the whole list is cached: ${results.firstGapUntilCached.toFixed(0)} ms`)
  console.log(`longest task of the first sign-in (at most), from the page's start until the sidebar is painted: ${results.firstTask.toFixed(0)} ms; from the sign-in sent: ${results.firstTaskAfterSignIn.toFixed(0)} ms; from the sign-in sent until the whole list is cached: ${results.firstTaskUntilCached.toFixed(0)} ms`)
  console.log('phases of each run (ms from navigation start):')
  for (const m of results.marks) {
    console.log(`  ${m.offline ? 'offline' : 'online '}: database opened ${m.dbOpen.toFixed(0)}, its last answer ${m.dbLast.toFixed(0)}, tree in the document ${m.tree.toFixed(0)}, sidebar painted ${m.painted.toFixed(0)}${m.pageMarks ? `; ${m.pageMarks}` : ''}`)
  }
}
writeFileSync(join(out, 'shell-large-account.json'), JSON.stringify({ date: new Date().toISOString(), runs, variants: variants.map(({ name, results }) => ({ name, ...results })) }, null, 2))
