// Start-up time and idle memory of the shell against WebKitGTK's MiniBrowser
// opening the same web build from file://. Not a test: a measurement to rerun
// by hand (see bench/README.md):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/startup.mjs [--runs 7]
//
// Both start pages get the same inline beacon that reports the load event to
// a loopback server here, so both are timed the same way: from spawning the
// process to the load event's beacon. Memory is the summed RSS of the process
// and everything it started (web, network processes) two seconds after load.

import { join } from 'node:path'
import { buildShell, buildWeb, launchCold, median, out, runsArgument, startCredentialStore, startReportServer } from './shellRuns.mjs'

const runs = runsArgument(7)
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
const reports = await startReportServer()

// After the load beacon, a second report says whether the page's module
// scripts really loaded (a file:// page could fail them and load faster).
const beacon = `<script>addEventListener('load', () => {
  fetch('${reports.origin}/loaded', { mode: 'no-cors' })
  const modules = [...document.querySelectorAll('script[type=module][src]')].map((s) => import(s.src))
  Promise.all(modules).then(() => 'yes', () => 'no').then((ok) =>
    fetch('${reports.origin}/modules?ok=' + ok + '&count=' + modules.length, { mode: 'no-cors' }))
})</script>`

async function measure(command, args) {
  const loaded = reports.next('/loaded')
  const modules = reports.next('/modules').then((q) => `${q.get('count')} module script(s) loaded: ${q.get('ok')}`, () => 'no report')
  const run = launchCold(command, args)
  await loaded
  const ms = performance.now() - run.startedAt
  await new Promise((r) => setTimeout(r, 2000))
  const scripts = await Promise.race([modules, 'no report'])
  const kib = run.rssKiB()
  await run.stop()
  return { ms, kib, scripts }
}

buildWeb(join(out, 'web-app'), '/', beacon)
buildWeb(join(out, 'web-file'), './', beacon)
const shell = buildShell(join(out, 'web-app'), 'build')
const fileUrl = `file://${join(out, 'web-file/index.html')}`
const stopCredentialStore = await startCredentialStore()

const results = { shell: [], mini: [] }
try {
  for (let i = 0; i < runs; i++) {
    results.shell.push(await measure(shell, []))
    results.mini.push(await measure(miniBrowser, ['--enable-sandbox', '--allow-file-access-from-file-urls=true', fileUrl]))
  }
} finally {
  stopCredentialStore()
  await reports.close()
}

const summary = {}
for (const [name, rs] of Object.entries(results)) {
  summary[name] = { startMs: median(rs.map((r) => r.ms)), rssMiB: median(rs.map((r) => r.kib)) / 1024, scripts: rs[0].scripts }
}
console.log(`runs: ${runs} each, alternating; medians`)
console.log(`shell        start ${summary.shell.startMs.toFixed(0)} ms, idle RSS ${summary.shell.rssMiB.toFixed(1)} MiB (${summary.shell.scripts})`)
console.log(`MiniBrowser  start ${summary.mini.startMs.toFixed(0)} ms, idle RSS ${summary.mini.rssMiB.toFixed(1)} MiB (${summary.mini.scripts})`)
console.log(`ratio        start ${(summary.shell.startMs / summary.mini.startMs).toFixed(2)}x, memory ${(summary.shell.rssMiB / summary.mini.rssMiB).toFixed(2)}x`)
