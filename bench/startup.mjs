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

import { execFileSync, spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const out = join(repo, 'bench/results')
const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 7
const port = 18765
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'

// After the load beacon, a second report says whether the page's module
// scripts really loaded (a file:// page could fail them and load faster).
const beacon = `<script>addEventListener('load', () => {
  fetch('http://127.0.0.1:${port}/loaded', { mode: 'no-cors' })
  const modules = [...document.querySelectorAll('script[type=module][src]')].map((s) => import(s.src))
  Promise.all(modules).then(() => 'yes', () => 'no').then((ok) =>
    fetch('http://127.0.0.1:${port}/modules?ok=' + ok + '&count=' + modules.length, { mode: 'no-cors' }))
})</script>`

function buildWeb(folder, base) {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'error', '--base', base, '--outDir', folder, '--emptyOutDir'], {
    cwd: repo,
    stdio: 'inherit',
  })
  const index = join(folder, 'index.html')
  writeFileSync(index, readFileSync(index, 'utf8').replace('</head>', `${beacon}</head>`))
}

function buildShell(dist) {
  const build = join(out, 'build')
  execFileSync('cmake', ['-S', repo, '-B', build, '-DCMAKE_BUILD_TYPE=RelWithDebInfo', `-DWEB_DIST_DIR=${dist}`], { stdio: 'ignore' })
  execFileSync('cmake', ['--build', build, '-j', '8', '--target', 'quorin'], { stdio: 'ignore' })
  return join(build, 'shell/quorin')
}

function descendants(pid) {
  const children = new Map()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      if (!children.has(ppid)) children.set(ppid, [])
      children.get(ppid).push(Number(entry))
    } catch {
      // ended meanwhile
    }
  }
  const all = [pid]
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []))
  return all
}

function rssKiB(pids) {
  let total = 0
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)
      if (m) total += Number(m[1])
    } catch {
      // ended meanwhile
    }
  }
  return total
}

let onLoaded = null
let onModules = null
const server = createServer((req, res) => {
  res.setHeader('Access-Control-Allow-Origin', '*')
  res.end()
  const url = new URL(req.url, 'http://x')
  if (url.pathname === '/loaded' && onLoaded) onLoaded()
  if (url.pathname === '/modules' && onModules) onModules(`${url.searchParams.get('count')} module script(s) loaded: ${url.searchParams.get('ok')}`)
})
await new Promise((r) => server.listen(port, '127.0.0.1', r))

async function measure(command, args) {
  const root = mkdtempSync(join(tmpdir(), 'qb-'))
  const env = { ...process.env }
  for (const [name, dir] of Object.entries({ HOME: 'home', XDG_RUNTIME_DIR: 'run', XDG_DATA_HOME: 'data', XDG_CACHE_HOME: 'cache', XDG_CONFIG_HOME: 'config' })) {
    mkdirSync(join(root, dir), { recursive: true, mode: 0o700 })
    env[name] = join(root, dir)
  }
  const loaded = new Promise((r) => (onLoaded = r))
  const modules = new Promise((r) => (onModules = r))
  const start = performance.now()
  const child = spawn(command, args, { env, stdio: 'ignore' })
  await Promise.race([loaded, new Promise((_, rej) => setTimeout(() => rej(new Error(`${command}: no load event`)), 30_000))])
  const ms = performance.now() - start
  await new Promise((r) => setTimeout(r, 2000))
  const scripts = await Promise.race([modules, 'no report'])
  const kib = rssKiB(descendants(child.pid))
  const exited = new Promise((r) => child.on('exit', r))
  for (const pid of descendants(child.pid).reverse()) {
    try {
      process.kill(pid, 'SIGKILL')
    } catch {
      // gone
    }
  }
  await exited
  rmSync(root, { recursive: true, force: true })
  return { ms, kib, scripts }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

mkdirSync(out, { recursive: true })
buildWeb(join(out, 'web-app'), '/')
buildWeb(join(out, 'web-file'), './')
const shell = buildShell(join(out, 'web-app'))
const fileUrl = `file://${join(out, 'web-file/index.html')}`

const results = { shell: [], mini: [] }
for (let i = 0; i < runs; i++) {
  results.shell.push(await measure(shell, []))
  results.mini.push(await measure(miniBrowser, ['--enable-sandbox', '--allow-file-access-from-file-urls=true', fileUrl]))
}
server.close()

const summary = {}
for (const [name, rs] of Object.entries(results)) {
  summary[name] = { startMs: median(rs.map((r) => r.ms)), rssMiB: median(rs.map((r) => r.kib)) / 1024, scripts: rs[0].scripts }
}
console.log(`runs: ${runs} each, alternating; medians`)
console.log(`shell        start ${summary.shell.startMs.toFixed(0)} ms, idle RSS ${summary.shell.rssMiB.toFixed(1)} MiB (${summary.shell.scripts})`)
console.log(`MiniBrowser  start ${summary.mini.startMs.toFixed(0)} ms, idle RSS ${summary.mini.rssMiB.toFixed(1)} MiB (${summary.mini.scripts})`)
console.log(`ratio        start ${(summary.shell.startMs / summary.mini.startMs).toFixed(2)}x, memory ${(summary.shell.rssMiB / summary.mini.rssMiB).toFixed(2)}x`)
