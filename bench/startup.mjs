// Start-up time and memory of the shell against a bare WebKitGTK browser
// (MiniBrowser) showing the same page. Not a test: a measurement to rerun by
// hand (see bench/README.md):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/startup.mjs [--runs 10] [--reference-compositing] [--reference-fresh-registry] [--sample-window] [--before DIR]
//
// `--before DIR` also builds the source tree in DIR (an earlier commit, from
// `git archive`, with node_modules linked in) and runs its shell in each
// round too, so both builds are measured beside the same reference.
//
// One web build serves both sides: the shell embeds it, and MiniBrowser loads
// it from a loopback HTTP server that answers in-app routes with the start
// page, as the shell's asset service does, so both end on the sign-in form
// (nobody is signed in: fresh folders each run). Both windows are 1200 x 800,
// checked after each run (a run whose window had another size is reported),
// and both draw the same way: where OpenGL is drawn by the processor (Mesa's
// llvmpipe, as under Xvfb) the shell draws without compositing, so
// MiniBrowser is started with WEBKIT_DISABLE_COMPOSITING_MODE=1;
// `--reference-compositing` leaves MiniBrowser compositing, for a machine
// with a graphics card, where the shell composites too.
// MiniBrowser's engine loads GStreamer, whose plugin registry an installed
// system builds once and keeps in the user's cache folder. A fresh cache
// folder would make every run rebuild it (about 90 ms the shell never
// pays), so the registry is built once before the runs and copied into each
// run's fresh cache folder; a run in which it was written again anyway is
// reported. `--reference-fresh-registry` leaves it out, as the runs before
// did.
// The end point is the sign-in form painted: a page script in the start page
// watches for the e-mail field, waits two animation frames (the frame that
// drew it has been presented) and reports to a loopback server here; the
// time runs from spawning the process to that report.
//
// Memory is taken two seconds after the paint, over the process and every
// process it started (web, network, sandbox helpers): summed RSS (VmRSS of
// /proc/PID/status, which counts shared libraries once per process) and
// summed PSS (Pss of /proc/PID/smaps_rollup, which splits shared pages among
// the processes that map them; it moves with other WebKit programs running).
// The part of it in processes started after the form was painted is given
// apart: that is the hidden quick-note window, which the shell makes once
// the main page has drawn.
// Runs alternate shell, MiniBrowser, shell, ...; min, median and max are
// printed per side and written to bench/results/startup.json.

import { execFile } from 'node:child_process'
import { existsSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { startStaticServer } from '../tests/browser/staticServer.mjs'
import { join, resolve } from 'node:path'
import { HEIGHT, REGISTRY, SIZE, buildRegistry, miniBrowser, miniBrowserArgs, miniBrowserEnv as referenceEnv, referenceRoot, registryFile, sizeWindow, windowSizeOf, windowsOf } from './miniBrowser.mjs'
import { buildShell, buildWeb, launchCold, out, runsArgument, sorted, startCredentialStore, startReportServer, uptimeSeconds } from './shellRuns.mjs'

const runs = runsArgument(10)
const referenceCompositing = process.argv.includes('--reference-compositing')
const sampleWindow = process.argv.includes('--sample-window')
const freshRegistry = process.argv.includes('--reference-fresh-registry')
const miniBrowserEnv = referenceEnv(referenceCompositing)

const reports = await startReportServer()

// The page also reports where its time went, from its navigation start: the
// start page's answer, the main script's answer and the end of its run
// (DOMContentLoaded waits for it), the form in the document and painted.
const beacon = `<script>(() => {
  let formAt = 0
  const phases = () => {
    const nav = performance.getEntriesByType('navigation')[0]
    const main = performance.getEntriesByType('resource').find((e) => /\\/assets\\/index-[^/]*\\.js$/.test(e.name))
    return new URLSearchParams({
      path: location.pathname, origin: String(performance.timeOrigin),
      page: String(nav ? nav.responseEnd : 0), script: String(main ? main.responseEnd : 0),
      ran: String(nav ? nav.domContentLoadedEventStart : 0), form: String(formAt), painted: String(performance.now()),
    })
  }
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    fetch('${reports.origin}/painted?' + phases(), { mode: 'no-cors' })))
  const seen = () => document.querySelector('#login-email') !== null
  const observer = new MutationObserver(() => { if (seen()) { observer.disconnect(); formAt = performance.now(); painted() } })
  observer.observe(document, { childList: true, subtree: true })
})()</script>`

/** The colour ("#1E1E1E") at x, y of the window as the screen shows it. */
function pixelOf(window, x, y) {
  return new Promise((resolve, reject) =>
    execFile('import', ['-display', process.env.DISPLAY ?? ':0', '-window', window, '-crop', `1x1+${x}+${y}`, '+repage', '-depth', '8', 'txt:-'],
      (error, stdout) => (error ? reject(error) : resolve(stdout.match(/#[0-9A-F]{6}/i)?.[0].toUpperCase() ?? '?'))))
}

// When the process's window maps (polled: xdotool's own --sync waits half a
// second between looks), then, with --sample-window, what the window shows
// until the form is painted: a point at its left edge, away from the form.
async function watchWindow(run, painted) {
  let done = false
  painted.then(() => { done = true }, () => { done = true })
  let window
  while (!done && !window) {
    ;[window] = await windowsOf(run.pid)
    if (!window) await new Promise((r) => setTimeout(r, 10))
  }
  const mappedMs = window ? performance.now() - run.startedAt : NaN
  const seen = []
  while (sampleWindow && window && !done) {
    const colour = await pixelOf(window, 10, HEIGHT / 2).catch(() => null)
    if (colour && !done) seen.push(colour)
  }
  return { window, mappedMs, seen }
}

async function measure(command, args, resize, env = {}, cache = {}, root = undefined) {
  const painted = reports.next('/painted', 60_000)
  if (root) rmSync(root, { recursive: true, force: true })
  const run = launchCold(command, args, { env, cache, root })
  const registryAt = () => (existsSync(registryFile(run.root)) ? statSync(registryFile(run.root)).mtimeMs : null)
  const seededAt = cache[REGISTRY] ? registryAt() : null
  const watched = watchWindow(run, painted)
  const sized = resize ? watched.then(({ window }) => sizeWindow(window)).catch(() => {}) : Promise.resolve()
  const query = await painted
  const ms = performance.now() - run.startedAt
  const paintedAt = uptimeSeconds()
  const { mappedMs, seen } = await watched
  // The process start on the page's clock (both clocks count from the epoch).
  const spawnedAt = performance.timeOrigin + run.startedAt
  const phases = { navigation: Number(query.get('origin')) - spawnedAt }
  for (const name of ['page', 'script', 'ran', 'form', 'painted']) phases[name] = Number(query.get(name))
  await sized
  const window = await windowSizeOf(run.pid)
  await new Promise((r) => setTimeout(r, 2000))
  const memory = run.memoryKiB()
  const later = run.memoryKiB(paintedAt)
  const registryWritten = registryAt() !== seededAt
  await run.stop()
  if (root) rmSync(root, { recursive: true, force: true })
  return { registryWritten, ms, mappedMs, seen, rssKiB: memory.rss, pssKiB: memory.pss, laterRssKiB: later.rss, laterPssKiB: later.pss,
    path: query.get('path'), phases, window }
}

const beforeAt = process.argv.indexOf('--before')
const beforeSrc = beforeAt >= 0 ? resolve(process.argv[beforeAt + 1]) : null
const web = join(out, 'web-startup')
buildWeb(web, '/', beacon)
const shell = buildShell(web, 'build')
let shellBefore
if (beforeSrc) {
  const webBefore = join(out, 'web-startup-before')
  buildWeb(webBefore, '/', beacon, beforeSrc)
  shellBefore = buildShell(webBefore, 'build-startup-before', beforeSrc)
}
const server = await startStaticServer(web)
const stopCredentialStore = await startCredentialStore()
const referenceCache = freshRegistry ? {} : { [REGISTRY]: await buildRegistry(miniBrowserEnv) }

const results = { ...(shellBefore ? { before: [] } : {}), shell: [], mini: [] }
const loads = [loadavg()[0]]
try {
  for (let i = 0; i < runs; i++) {
    if (shellBefore) results.before.push(await measure(shellBefore, [], false))
    results.shell.push(await measure(shell, [], false))
    results.mini.push(await measure(miniBrowser, miniBrowserArgs(`${server.origin}/`), true, miniBrowserEnv, referenceCache, referenceRoot))
    loads.push(loadavg()[0])
  }
} finally {
  stopCredentialStore()
  await server.close()
  await reports.close()
}

const spread = (xs) => {
  const s = sorted(xs)
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] }
}
const summary = Object.fromEntries(Object.entries(results).map(([side, rs]) => [side, {
  paintedMs: spread(rs.map((r) => r.ms)),
  mappedMs: spread(rs.map((r) => r.mappedMs)),
  seen: rs.flatMap((r) => r.seen).reduce((counts, colour) => ({ ...counts, [colour]: (counts[colour] ?? 0) + 1 }), {}),
  rssMiB: spread(rs.map((r) => r.rssKiB / 1024)),
  pssMiB: spread(rs.map((r) => r.pssKiB / 1024)),
  laterRssMiB: spread(rs.map((r) => r.laterRssKiB / 1024)),
  laterPssMiB: spread(rs.map((r) => r.laterPssKiB / 1024)),
  earlyRssMiB: spread(rs.map((r) => (r.rssKiB - r.laterRssKiB) / 1024)),
  earlyPssMiB: spread(rs.map((r) => (r.pssKiB - r.laterPssKiB) / 1024)),
  paths: [...new Set(rs.map((r) => r.path))],
  windows: [...new Set(rs.map((r) => r.window))],
  phases: Object.fromEntries(Object.keys(rs[0].phases).map((name) => [name, spread(rs.map((r) => r.phases[name])).median])),
}]))
const line = (name, s) =>
  `${name.padEnd(12)} painted ${s.paintedMs.min.toFixed(0)} / ${s.paintedMs.median.toFixed(0)} / ${s.paintedMs.max.toFixed(0)} ms, ` +
  `RSS ${s.rssMiB.min.toFixed(1)} / ${s.rssMiB.median.toFixed(1)} / ${s.rssMiB.max.toFixed(1)} MiB, ` +
  `PSS ${s.pssMiB.min.toFixed(1)} / ${s.pssMiB.median.toFixed(1)} / ${s.pssMiB.max.toFixed(1)} MiB (page ${s.paths.join(', ')})`
const sides = [...(shellBefore ? [['before', summary.before]] : []), ['shell', summary.shell], ['MiniBrowser', summary.mini]]
console.log(`${runs} rounds of ${sides.map(([name]) => name).join(', ')}; min / median / max; MiniBrowser ${referenceCompositing ? 'compositing' : 'without compositing (WEBKIT_DISABLE_COMPOSITING_MODE=1)'}, ` +
  (freshRegistry ? 'building its GStreamer registry in every run' : `its GStreamer registry built once (written again in ${results.mini.filter((r) => r.registryWritten).length} of ${runs} runs)`))
console.log(`load average (1 min) through the runs: ${Math.min(...loads).toFixed(1)} to ${Math.max(...loads).toFixed(1)}`)
for (const [name, s] of sides) console.log(line(name, s))
for (const [name, s] of sides) {
  console.log(`${name.padEnd(12)} medians: started after the paint RSS ${s.laterRssMiB.median.toFixed(1)}, PSS ${s.laterPssMiB.median.toFixed(1)} MiB; ` +
    `without it RSS ${s.earlyRssMiB.median.toFixed(1)}, PSS ${s.earlyPssMiB.median.toFixed(1)} MiB`)
}
for (const [name, s] of sides) {
  const p = s.phases
  console.log(`${name.padEnd(12)} medians: process start to navigation ${p.navigation.toFixed(0)} ms; from navigation: ` +
    `start page ${p.page.toFixed(0)}, main script ${p.script.toFixed(0)}, script run ${p.ran.toFixed(0)}, ` +
    `form in the document ${p.form.toFixed(0)}, painted ${p.painted.toFixed(0)} ms`)
}
for (const [name, s] of sides) {
  const seen = Object.entries(s.seen).map(([colour, n]) => `${colour} ${n}`).join(', ')
  console.log(`${name.padEnd(12)} window mapped ${s.mappedMs.min.toFixed(0)} / ${s.mappedMs.median.toFixed(0)} / ${s.mappedMs.max.toFixed(0)} ms` +
    (sampleWindow ? `; shown before the form (samples at its left edge): ${seen || 'none taken'}` : ''))
}
for (const [name, s] of sides) {
  if (s.windows.some((w) => w !== SIZE)) console.log(`${name}: window ${s.windows.join('; ')}, not ${SIZE}: the two sides are not comparable`)
}
console.log(`windows: ${sides.map(([name, s]) => `${name} ${s.windows.join('; ')}`).join(', ')}`)
for (const [name, s] of sides.filter(([, s]) => s !== summary.mini)) {
  console.log(`ratio of medians, ${name} / MiniBrowser: painted ${(s.paintedMs.median / summary.mini.paintedMs.median).toFixed(2)}x, ` +
    `RSS ${(s.rssMiB.median / summary.mini.rssMiB.median).toFixed(2)}x, PSS ${(s.pssMiB.median / summary.mini.pssMiB.median).toFixed(2)}x; ` +
    `without what started after the paint RSS ${(s.earlyRssMiB.median / summary.mini.rssMiB.median).toFixed(2)}x, PSS ${(s.earlyPssMiB.median / summary.mini.pssMiB.median).toFixed(2)}x`)
}
writeFileSync(join(out, 'startup.json'), JSON.stringify({ runs, loads, referenceCompositing, freshRegistry, before: beforeSrc, summary, results }, null, 2))
