// Cold start of the web interface inside the shell (WebKitGTK, assets from
// the embedded table) to an interactive sign-in page. Not a test: a
// measurement to rerun by hand (see bench/README.md):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/shellSignIn.mjs [--runs 15]
//
// Every run is a new shell process with fresh folders (empty storage and
// cache, nobody signed in). A page script added to the start page times,
// from navigation start, the first moment the sign-in page's e-mail field is
// in the document and enabled, then (after the load event) types into it to
// make sure it takes text, and compiles the main script's text a few times
// (parse time in WebKit). Two ways in:
//   - start page: the shell opens `/` as it always does; the guard reads the
//     credential store through the shell before it sends the page to /login;
//   - /login: the address is changed to /login before the page's scripts
//     run, as the Chromium figures open it.
//
// Prints a table and writes bench/results/shell-sign-in.json.

import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { timeParses } from './scriptParse.mjs'
import { buildShell, buildWeb, launchCold, median, out, p90, runsArgument, startCredentialStore, startReportServer } from './shellRuns.mjs'

const runs = runsArgument(15)
const PARSES_PER_RUN = 3
const reports = await startReportServer()

function pageScript(path) {
  return `<script>(() => {
  const report = (path, data) => fetch('${reports.origin}' + path + '?' + new URLSearchParams(data), { mode: 'no-cors' })
  ${path ? `history.replaceState(null, '', '${path}')` : ''}
  const loaded = new Promise((r) => addEventListener('load', () => setTimeout(r)))
  const observer = new MutationObserver(() => {
    const input = document.querySelector('#login-email')
    if (!input || input.disabled) return
    const firstInput = performance.now()
    observer.disconnect()
    report('/first-input', {})
    loaded.then(async () => {
     try {
      input.focus()
      const typed = document.execCommand('insertText', false, 'demo@quorin.test') && input.value === 'demo@quorin.test'
      const nav = performance.getEntriesByType('navigation')[0]
      const text = await (await fetch(document.querySelector('script[type=module][src]').src)).text()
      const parses = (${timeParses.toString()})(text, ${PARSES_PER_RUN})
      report('/timings', { firstInput, domContentLoaded: nav.domContentLoadedEventEnd, load: nav.loadEventEnd, path: location.pathname, typed, parses })
     } catch (e) {
      report('/timings', { error: String(e) })
     }
    })
  })
  observer.observe(document, { childList: true, subtree: true })
})()</script>`
}

const ways = [
  { name: 'start page', folder: 'web-sign-in-start', path: null },
  { name: '/login', folder: 'web-sign-in-login', path: '/login' },
]
for (const way of ways) {
  buildWeb(join(out, way.folder), '/', pageScript(way.path))
  way.shell = buildShell(join(out, way.folder), `build-${way.folder}`)
  way.results = []
}

const stopCredentialStore = await startCredentialStore()
try {
  for (let i = 0; i < runs; i++) {
    for (const way of ways) {
      const firstInput = reports.next('/first-input')
      const timings = reports.next('/timings')
      const run = launchCold(way.shell, [])
      try {
        await firstInput
        const processToInput = performance.now() - run.startedAt
        const q = await timings
        if (q.get('error')) throw new Error(`${way.name}: the page script failed: ${q.get('error')}`)
        if (q.get('typed') !== 'true') throw new Error(`${way.name}: the e-mail field did not take text`)
        if (q.get('path') !== '/login') throw new Error(`${way.name}: ended on ${q.get('path')}, not the sign-in page`)
        way.results.push({
          processToInput,
          firstInput: Number(q.get('firstInput')),
          domContentLoaded: Number(q.get('domContentLoaded')),
          load: Number(q.get('load')),
          parses: q.get('parses').split(',').map(Number),
        })
      } finally {
        await run.stop()
      }
    }
  }
} finally {
  stopCredentialStore()
  await reports.close()
}

const ms = (n) => `${n.toFixed(1)} ms`
const summary = {}
for (const way of ways) {
  const of = (key) => way.results.map((r) => r[key])
  const parses = way.results.flatMap((r) => r.parses)
  summary[way.name] = {
    firstInput: { median: median(of('firstInput')), p90: p90(of('firstInput')) },
    processToInput: { median: median(of('processToInput')), p90: p90(of('processToInput')) },
    domContentLoaded: median(of('domContentLoaded')),
    load: median(of('load')),
    parse: { median: median(parses), p90: p90(parses) },
  }
  const s = summary[way.name]
  console.log(
    `${way.name}: navigation start to first input accepting text median ${ms(s.firstInput.median)}, p90 ${ms(s.firstInput.p90)}; ` +
      `process start to it median ${ms(s.processToInput.median)}, p90 ${ms(s.processToInput.p90)}; ` +
      `DOMContentLoaded ${ms(s.domContentLoaded)}, load ${ms(s.load)}; parse of the main script median ${ms(s.parse.median)}, p90 ${ms(s.parse.p90)}`,
  )
}
console.log(`${runs} runs of each way, alternating`)
writeFileSync(join(out, 'shell-sign-in.json'), JSON.stringify({ date: new Date().toISOString(), runs, summary, results: ways.map((w) => ({ name: w.name, runs: w.results })) }, null, 2))
