// Restart of a large account inside the shell (WebKitGTK, assets from the
// embedded table): 10,000 notes in 100 notebooks on the fixture server. Not
// a test: a measurement to rerun by hand (see bench/README.md):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/shellLargeAccount.mjs [--runs 10]
//
// One set of folders serves every run. The first run signs in (the page
// script fills in the form) and waits until the note list is in the page's
// database; every later run is a new shell process, alternately with the
// server answering and out of reach, timed by a page script from navigation
// start to the frame after the sidebar's notebooks appear. The longest wait
// between two frames until then is given too (WebKit has no long-task timing).
//
// Prints a table and writes bench/results/shell-large-account.json.

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { DEMO_EMAIL, DEMO_PASSWORD } from '../tests/fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../tests/fixture-server/server.mjs'
import { buildShell, buildWeb, launchCold, median, out, runsArgument, startCredentialStore, startReportServer } from './shellRuns.mjs'
import { seedLargeAccount } from './web/largeAccountSeed.mjs'

const runs = runsArgument(10)
const NOTES = 10_000
const NOTEBOOKS = 100
const reports = await startReportServer()
const api = await startFixtureServer({ allowedOrigins: ['quorin://app'] })
seedLargeAccount(api, { notes: NOTES, notebooks: NOTEBOOKS })

const pageScript = `<script>(() => {
  const report = (path, data) => fetch('${reports.origin}' + path + '?' + new URLSearchParams(data), { mode: 'no-cors' })
  if (localStorage.getItem('server_url') === null) localStorage.setItem('server_url', '${api.url}')
  let last = performance.now()
  let longestGap = 0
  let painted = false
  // Where the time goes: the database opened, its last answer before the
  // sidebar, and the tree first in the document.
  const marks = { dbOpen: 0, dbLast: 0, tree: 0 }
  const open = indexedDB.open.bind(indexedDB)
  indexedDB.open = (...a) => { marks.dbOpen ||= performance.now(); return open(...a) }
  for (const name of ['get', 'getAll', 'getAllKeys']) {
    const original = IDBObjectStore.prototype[name]
    IDBObjectStore.prototype[name] = function (...a) {
      const r = original.apply(this, a)
      r.addEventListener('success', () => { if (!painted) marks.dbLast = performance.now() })
      return r
    }
  }
  const frame = () => {
    const now = performance.now()
    longestGap = Math.max(longestGap, now - last)
    last = now
    if (!marks.tree && document.querySelector('.note-tree')) marks.tree = now
    if (!painted && document.querySelectorAll('.note-tree .notebook-row').length >= ${NOTEBOOKS}) {
      painted = true
      requestAnimationFrame(() => setTimeout(() => {
        report('/painted', { at: performance.now(), longestGap, ...marks })
        cachedList()
      }))
      return
    }
    const email = document.querySelector('#login-email')
    if (email && !email.disabled && !email.dataset.filled) {
      email.dataset.filled = '1'
      const fill = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })) }
      fill(email, '${DEMO_EMAIL}')
      fill(document.querySelector('#login-password'), '${DEMO_PASSWORD}')
      document.querySelector('form button[type=submit]').click()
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
        // A long list is kept in pieces of 250.
        if ((read.result?.__quorinPieces ?? 0) * 250 >= ${NOTES}) report('/cached', {})
        else setTimeout(cachedList, 200)
      }
    }
  }
})()</script>`

const folder = join(out, 'web-large-account')
buildWeb(folder, '/', pageScript)
const shell = buildShell(folder, 'build-web-large-account')

const root = mkdtempSync(join(tmpdir(), 'qb-large-'))
const stopCredentialStore = await startCredentialStore()
const results = { online: [], offline: [], gapOnline: [], gapOffline: [], marks: [] }
try {
  // The sign-in that fills the cache.
  {
    const cached = reports.next('/cached', 120_000)
    const run = launchCold(shell, [], { root })
    try {
      await cached
    } finally {
      await run.stop()
    }
  }
  for (let i = 0; i < runs * 2; i++) {
    const offline = i % 2 === 1
    if (offline) api.setFault({ down: true })
    else api.clearFaults()
    const painted = reports.next('/painted', 60_000)
    const run = launchCold(shell, [], { root })
    try {
      const q = await painted
      results[offline ? 'offline' : 'online'].push(Number(q.get('at')))
      results[offline ? 'gapOffline' : 'gapOnline'].push(Number(q.get('longestGap')))
      results.marks.push({ offline, painted: Number(q.get('at')), ...Object.fromEntries(['dbOpen', 'dbLast', 'tree'].map((k) => [k, Number(q.get(k))])) })
    } finally {
      await run.stop()
    }
  }
} finally {
  stopCredentialStore()
  await reports.close()
  await api.close()
  rmSync(root, { recursive: true, force: true })
}

const ms = (n) => `${n.toFixed(0)} ms`
const row = (name, xs, target) =>
  `| ${name} | ${ms(Math.min(...xs))} | ${ms(median(xs))} | ${ms(Math.max(...xs))} | ${xs.length} | ${target} |`
console.log(`Restart of an account of ${NOTES} notes in ${NOTEBOOKS} notebooks (shell, WebKitGTK):`)
console.log('| measured | min | median | max | runs | target |')
console.log('|---|---|---|---|---|---|')
console.log(row('start to the sidebar painted, server answering', results.online, 'under 500 ms'))
console.log(row('start to the sidebar painted, server out of reach', results.offline, 'under 500 ms'))
console.log(row('longest wait between frames until then, server answering', results.gapOnline, ''))
console.log(row('longest wait between frames until then, server out of reach', results.gapOffline, ''))
console.log('phases of each run (ms from navigation start):')
for (const m of results.marks) {
  console.log(`  ${m.offline ? 'offline' : 'online '}: database opened ${m.dbOpen.toFixed(0)}, its last answer ${m.dbLast.toFixed(0)}, tree in the document ${m.tree.toFixed(0)}, sidebar painted ${m.painted.toFixed(0)}`)
}
writeFileSync(join(out, 'shell-large-account.json'), JSON.stringify({ date: new Date().toISOString(), runs, ...results }, null, 2))
