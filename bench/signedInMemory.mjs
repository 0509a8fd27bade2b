// Memory of the shell signed in to an account of 200 notes, against a bare
// WebKitGTK browser (MiniBrowser) showing the same web build signed in to the
// same account. Not a test: a measurement to rerun by hand (see
// bench/README.md):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/signedInMemory.mjs [--runs 6] [--notes 200] [--reference-compositing]
//
// One web build, with a page script in its start page, serves both sides:
// the shell embeds it (built into its own build folder), MiniBrowser loads
// it from a loopback server that answers in-app routes with the start page,
// as the shell's asset service does. Both start at `/` in fresh folders
// (nobody signed in), so both land on the sign-in form; the page script
// points the page at the fixture server on loopback (the server address
// the sign-in form offers is kept in local storage), reports the form
// painted, waits until it is told to go on, signs in as the demo user
// (`--notes` short notes in 100 notebooks, as the restart benchmark seeds
// its 200-note account), and reports once every notebook row is in the
// sidebar and two frames have passed. Memory is read 5 s after the form and
// 5 s after the sidebar, over the process and every process it started
// (web, network, sandbox helpers): summed RSS (VmRSS) and PSS (Pss of
// smaps_rollup), and per process, to see which one any difference is in.
// MiniBrowser is run as `startup.mjs` runs it: without compositing, as the
// shell draws under Xvfb, with its GStreamer registry kept between runs, its
// window sized to the shell's 1200 x 800 (both read back after each run).
// Runs alternate shell, MiniBrowser, shell, ...; min, median and max are
// printed per side with the ratio of the medians, and written with every
// run to bench/results/signed-in-memory.json.

import { execFile } from 'node:child_process'
import { rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { loadavg } from 'node:os'
import { join } from 'node:path'
import { startStaticServer } from '../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, DEMO_PASSWORD } from '../tests/fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../tests/fixture-server/server.mjs'
import { REGISTRY, SIZE, buildRegistry, miniBrowser, miniBrowserArgs, miniBrowserEnv, referenceRoot, sizeWindow, windowSizeOf, windowsOf } from './miniBrowser.mjs'
import { buildShell, buildWeb, launchCold, out, runsArgument, sorted, startCredentialStore, startReportServer } from './shellRuns.mjs'
import { seedLargeAccount } from './web/largeAccountSeed.mjs'

const runs = runsArgument(6)
const notesAt = process.argv.indexOf('--notes')
const NOTES = notesAt >= 0 ? Number(process.argv[notesAt + 1]) : 200
const NOTEBOOKS = 100
const SETTLE_MS = 5000
const referenceCompositing = process.argv.includes('--reference-compositing')
const referenceEnv = miniBrowserEnv(referenceCompositing)

/**
 * Holds the page at the sign-in form until the memory there is read: the
 * page's request is answered only once `open()` is called (or at once, if
 * it comes after). `hold()` shuts it again for the next run.
 */
async function startGate() {
  let held = []
  let opened = false
  const server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*')
    if (opened) res.end()
    else held.push(res)
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  const open = () => {
    opened = true
    for (const res of held.splice(0)) res.end()
  }
  return {
    url: `http://127.0.0.1:${server.address().port}/go`,
    open,
    hold: () => {
      opened = false
      held = []
    },
    close: () => {
      open()
      server.closeAllConnections()
      return new Promise((r) => server.close(r))
    },
  }
}

const web = join(out, 'web-signed-in')
const reports = await startReportServer()
const gate = await startGate()
const server = await startStaticServer(web)
const api = await startFixtureServer({ allowedOrigins: [server.origin] })

const pageScript = `<script>(() => {
  const report = (path, data) => fetch('${reports.origin}' + path + '?' + new URLSearchParams(data), { mode: 'no-cors' })
  const twoFrames = (then) => requestAnimationFrame(() => requestAnimationFrame(then))
  if (localStorage.getItem('server_url') === null) localStorage.setItem('server_url', '${api.url}')
  let signInAt = 0
  const signIn = () => {
    const fill = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })) }
    fill(document.querySelector('#login-email'), '${DEMO_EMAIL}')
    fill(document.querySelector('#login-password'), '${DEMO_PASSWORD}')
    document.querySelector('form button[type=submit]').click()
    signInAt = performance.now()
    requestAnimationFrame(sidebar)
  }
  const form = () => {
    const email = document.querySelector('#login-email')
    if (!email || email.disabled) return requestAnimationFrame(form)
    twoFrames(() => {
      report('/form', { path: location.pathname })
      fetch('${gate.url}', { mode: 'no-cors' }).then(signIn)
    })
  }
  const sidebar = () => {
    if (document.querySelectorAll('.note-tree .notebook-row').length < ${NOTEBOOKS}) return requestAnimationFrame(sidebar)
    twoFrames(() => report('/signedIn', { path: location.pathname, ms: String(performance.now() - signInAt) }))
  }
  requestAnimationFrame(form)
})()</script>`

buildWeb(web, '/', pageScript)
const shell = buildShell(web, 'build-signed-in')
seedLargeAccount(api, { notes: NOTES, notebooks: NOTEBOOKS })
const referenceCache = { [REGISTRY]: await buildRegistry(referenceEnv) }

const sleep = (ms) => new Promise((r) => setTimeout(r, Math.max(0, ms)))

// MiniBrowser ignores --geometry: its window is sized once it maps.
async function sizeOnceMapped(pid) {
  const deadline = Date.now() + 60_000
  while (Date.now() < deadline) {
    const [window] = await windowsOf(pid)
    if (window) return sizeWindow(window)
    await sleep(10)
  }
}

// The shell keeps the sign-in's tokens in the credential store, and a start
// that finds them skips the form: every shell run gets an empty store.
let stopCredentialStore = async () => {}
async function freshCredentialStore() {
  await stopCredentialStore()
  stopCredentialStore = await startCredentialStore()
}

async function measure({ command, args, env = {}, cache = {}, root, resize = false, credentials = false }) {
  gate.hold()
  if (credentials) await freshCredentialStore()
  const formReport = reports.next('/form', 120_000)
  if (root) rmSync(root, { recursive: true, force: true })
  const run = launchCold(command, args, { env, cache, root })
  try {
    const sized = resize ? sizeOnceMapped(run.pid) : Promise.resolve()
    const form = await formReport
    const formAt = performance.now()
    const signedInReport = reports.next('/signedIn', 180_000)
    await sleep(formAt + SETTLE_MS - performance.now())
    const atForm = run.memoryByProcess()
    gate.open()
    const signedIn = await signedInReport.catch(async (e) => {
      // What the window showed instead, to see why.
      const shot = join(out, 'signed-in-timeout.png')
      await new Promise((r) => execFile('import', ['-display', process.env.DISPLAY ?? ':0', '-window', 'root', shot], r))
      throw new Error(`${e.message} (the screen: ${shot})`)
    })
    await sleep(SETTLE_MS)
    const after = run.memoryByProcess()
    await sized
    const window = await windowSizeOf(run.pid)
    return {
      formPath: form.get('path'), signedInPath: signedIn.get('path'), signInMs: Number(signedIn.get('ms')), window,
      atForm: byRole(run.pid, atForm), signedIn: byRole(run.pid, after), load: loadavg()[0],
    }
  } finally {
    await run.stop()
    if (root) rmSync(root, { recursive: true, force: true })
  }
}

/**
 * Sums in KiB: all processes, and by role: the program's own process, the
 * web processes (with their number), the network process, and the rest
 * (sandbox and proxy helpers) by name.
 */
function byRole(programPid, processes) {
  const role = ({ pid, name }) =>
    pid === programPid ? 'program' : name.startsWith('WebKitWebProces') ? 'web' : name.startsWith('WebKitNetworkP') ? 'network' : name
  const sums = { all: { rss: 0, pss: 0, count: 0 } }
  for (const p of processes) {
    for (const key of ['all', role(p)]) {
      sums[key] ??= { rss: 0, pss: 0, count: 0 }
      sums[key].rss += p.rss
      sums[key].pss += p.pss
      sums[key].count++
    }
  }
  return sums
}

const sides = {
  shell: { name: 'shell', command: shell, args: [], credentials: true },
  mini: { name: 'MiniBrowser', command: miniBrowser, args: miniBrowserArgs(`${server.origin}/`), env: referenceEnv, cache: referenceCache, root: referenceRoot, resize: true },
}
const results = { shell: [], mini: [] }
const loads = [loadavg()[0]]
try {
  for (let i = 0; i < runs; i++) {
    for (const side of ['shell', 'mini']) {
      const r = await measure(sides[side])
      results[side].push(r)
      loads.push(r.load)
      const mib = (m) => `RSS ${(m.all.rss / 1024).toFixed(1)}, PSS ${(m.all.pss / 1024).toFixed(1)} MiB`
      console.log(`round ${i + 1}, ${sides[side].name}: at the form ${mib(r.atForm)}; signed in ${mib(r.signedIn)} (sign-in to sidebar ${r.signInMs.toFixed(0)} ms, load ${r.load.toFixed(1)})`)
    }
  }
} finally {
  await stopCredentialStore()
  await gate.close()
  await api.close()
  await server.close()
  await reports.close()
}

const spread = (xs) => {
  const s = sorted(xs)
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] }
}
const mib = (kib) => kib / 1024
const summary = {}
for (const [side, rs] of Object.entries(results)) {
  summary[side] = {}
  for (const moment of ['atForm', 'signedIn']) {
    const roles = [...new Set(rs.flatMap((r) => Object.keys(r[moment])))]
    summary[side][moment] = Object.fromEntries(roles.map((role) => [role, {
      rssMiB: spread(rs.map((r) => mib(r[moment][role]?.rss ?? 0))),
      pssMiB: spread(rs.map((r) => mib(r[moment][role]?.pss ?? 0))),
      count: spread(rs.map((r) => r[moment][role]?.count ?? 0)).median,
    }]))
  }
  summary[side].signInMs = spread(rs.map((r) => r.signInMs))
  summary[side].paths = [...new Set(rs.flatMap((r) => [r.formPath, r.signedInPath]))]
  summary[side].windows = [...new Set(rs.map((r) => r.window))]
}

const three = (s) => `${s.min.toFixed(1)} / ${s.median.toFixed(1)} / ${s.max.toFixed(1)}`
console.log(`\n${runs} rounds of shell and MiniBrowser (${referenceCompositing ? 'compositing' : 'without compositing'}), ${NOTES} notes in ${NOTEBOOKS} notebooks; ` +
  `load average (1 min) through the runs ${Math.min(...loads).toFixed(1)} to ${Math.max(...loads).toFixed(1)}`)
for (const [moment, title] of [['atForm', `${SETTLE_MS / 1000} s after the sign-in form painted`], ['signedIn', `${SETTLE_MS / 1000} s after the sidebar painted`]]) {
  console.log(`${title}, all processes, min / median / max:`)
  for (const side of ['shell', 'mini']) {
    const all = summary[side][moment].all
    console.log(`  ${sides[side].name.padEnd(12)} RSS ${three(all.rssMiB)} MiB, PSS ${three(all.pssMiB)} MiB (${all.count} processes)`)
  }
  const ratio = (key, at = 'median') => (summary.shell[moment].all[key][at] / summary.mini[moment].all[key][at]).toFixed(2)
  // PSS splits the shared libraries' pages with every other WebKit program
  // running on the machine, so on a shared machine it jumps between runs;
  // the minimums are the two runs that shared the most.
  console.log(`  ratio of medians, shell / MiniBrowser: RSS ${ratio('rssMiB')}x, PSS ${ratio('pssMiB')}x (of the minimums: RSS ${ratio('rssMiB', 'min')}x, PSS ${ratio('pssMiB', 'min')}x)`)
  console.log('  by process, medians of RSS / PSS in MiB:')
  for (const side of ['shell', 'mini']) {
    const roles = Object.entries(summary[side][moment]).filter(([role]) => role !== 'all')
    console.log(`    ${sides[side].name.padEnd(12)} ` + roles.map(([role, s]) =>
      `${role}${s.count > 1 ? ` (${s.count})` : ''} ${s.rssMiB.median.toFixed(1)} / ${s.pssMiB.median.toFixed(1)}`).join(', '))
  }
}
for (const side of ['shell', 'mini']) {
  const s = summary[side]
  console.log(`${sides[side].name.padEnd(12)} sign-in sent to the sidebar painted ${three(s.signInMs)} ms; pages ${s.paths.join(', ')}; windows ${s.windows.join('; ')}`)
  if (s.windows.some((w) => w !== SIZE)) console.log(`${sides[side].name}: window not ${SIZE}: the two sides are not comparable`)
}
writeFileSync(join(out, 'signed-in-memory.json'), JSON.stringify({ date: new Date().toISOString(), runs, notes: NOTES, notebooks: NOTEBOOKS, loads, referenceCompositing, summary, results }, null, 2))
