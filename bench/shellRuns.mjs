// What the shell benchmarks share: web builds with a page script of the
// benchmark in their start page, a shell that embeds one of them, a loopback
// server that the pages report to, cold launches in fresh folders, the
// memory of a process tree, and a credential store for the run.

import { execFileSync, spawn } from 'node:child_process'
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..')
export const out = join(repo, 'bench/results')

export const sorted = (xs) => [...xs].sort((a, b) => a - b)
export const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)]
export const p90 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.9) - 1)]

export function runsArgument(fallback) {
  const at = process.argv.indexOf('--runs')
  return (at >= 0 && Number(process.argv[at + 1])) || fallback
}

/**
 * Builds the web interface (of `src`, this tree by default) into `folder` and
 * puts `headHtml` at the end of the start page's head (`first`: at its
 * start, before the page's own first script).
 */
export function buildWeb(folder, base, headHtml, src = repo, { first = false } = {}) {
  execFileSync('npx', ['vite', 'build', '--logLevel', 'error', '--base', base, '--outDir', folder, '--emptyOutDir'], {
    cwd: src,
    stdio: 'inherit',
  })
  // The pages run only script files of their own origin: an inline script
  // goes into a file beside the start page.
  let scripts = 0
  const head = headHtml.replace(/<script>([\s\S]*?)<\/script>/g, (_, body) => {
    const name = `bench-script-${scripts++}.js`
    writeFileSync(join(folder, name), body)
    return `<script src="${base.replace(/\/?$/, '/')}${name}"></script>`
  })
  const index = join(folder, 'index.html')
  const html = readFileSync(index, 'utf8')
  writeFileSync(index, first ? html.replace('<head>', `<head>${head}`) : html.replace('</head>', `${head}</head>`))
}

/** Builds the shell (of `src`, this tree by default) with `dist` as its embedded web build, in its own build folder. */
export function buildShell(dist, name, src = repo) {
  const build = join(out, name)
  execFileSync('cmake', ['-S', src, '-B', build, '-DCMAKE_BUILD_TYPE=RelWithDebInfo', `-DWEB_DIST_DIR=${dist}`], { stdio: 'ignore' })
  execFileSync('cmake', ['--build', build, '-j', '4', '--target', 'quorin'], { stdio: 'ignore' })
  return join(build, 'shell/quorin')
}

/**
 * A loopback server that the benchmark's page script reports to: `next(path)`
 * resolves with the query of the next report to `path`, or rejects after
 * `timeoutMs`.
 */
export async function startReportServer() {
  const waiting = new Map()
  const server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*')
    res.end()
    const url = new URL(req.url, 'http://x')
    waiting.get(url.pathname)?.(url.searchParams)
    waiting.delete(url.pathname)
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    next(path, timeoutMs = 30_000) {
      return new Promise((res, rej) => {
        const timer = setTimeout(() => rej(new Error(`no report to ${path}`)), timeoutMs).unref()
        waiting.set(path, (query) => {
          clearTimeout(timer)
          res(query)
        })
      })
    },
    close: () => new Promise((r) => server.close(r)),
  }
}

/** `pid` and every process below it. */
export function descendants(pid) {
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

/** Seconds since the machine booted, the clock of a process's start time in /proc. */
export const uptimeSeconds = () => Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0])

/** When process `pid` started, in seconds since boot. */
function startedAtSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  // Field 22 (starttime), in clock ticks: 100 a second on Linux.
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) / 100
}

/**
 * Starts `command` cold: fresh HOME and XDG folders, so no storage, cache or
 * instance of an earlier run; `env` adds to the environment. `cache` names
 * folders copied into the fresh cache folder first ({ 'gstreamer-1.0': dir }):
 * what an installed system has built once and keeps, unlike the program's
 * own caches. `startedAt` is taken just before the spawn.
 */
export function launchCold(command, args, { root: kept, env: extra = {}, cache = {} } = {}) {
  // Given a root, the run keeps its folders (and what the page stored) for the next one.
  const root = kept ?? mkdtempSync(join(tmpdir(), 'qb-'))
  const env = { ...process.env, ...extra }
  for (const [name, dir] of Object.entries({ HOME: 'home', XDG_RUNTIME_DIR: 'run', XDG_DATA_HOME: 'data', XDG_CACHE_HOME: 'cache', XDG_CONFIG_HOME: 'config' })) {
    mkdirSync(join(root, dir), { recursive: true, mode: 0o700 })
    env[name] = join(root, dir)
  }
  for (const [name, from] of Object.entries(cache)) cpSync(from, join(root, 'cache', name), { recursive: true, preserveTimestamps: true })
  const startedAt = performance.now()
  const child = spawn(command, args, { env, stdio: 'ignore' })
  const exited = new Promise((r) => child.on('exit', r))
  const summed = (file, pattern, since) => {
    let total = 0
    for (const pid of descendants(child.pid)) {
      try {
        if (since !== undefined && startedAtSeconds(pid) < since) continue
        const m = readFileSync(`/proc/${pid}/${file}`, 'utf8').match(pattern)
        if (m) total += Number(m[1])
      } catch {
        // ended meanwhile
      }
    }
    return total
  }
  return {
    startedAt,
    pid: child.pid,
    root,
    /**
     * Summed RSS and PSS of the process and everything it started, in KiB;
     * given `since` (seconds since boot, `uptimeSeconds()`), only of the
     * processes started from then on.
     */
    memoryKiB: (since) => ({
      rss: summed('status', /^VmRSS:\s+(\d+) kB/m, since),
      pss: summed('smaps_rollup', /^Pss:\s+(\d+) kB/m, since),
    }),
    /** The same per process, in KiB, with each process's name (`comm`, cut to 15 characters by the kernel). */
    memoryByProcess: () => descendants(child.pid).flatMap((pid) => {
      const read = (file, pattern) => {
        try {
          return Number(readFileSync(`/proc/${pid}/${file}`, 'utf8').match(pattern)?.[1] ?? 0)
        } catch {
          return 0
        }
      }
      let name
      try {
        name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
      } catch {
        return [] // ended meanwhile
      }
      return [{ pid, name, rss: read('status', /^VmRSS:\s+(\d+) kB/m), pss: read('smaps_rollup', /^Pss:\s+(\d+) kB/m) }]
    }),
    async stop() {
      for (const pid of descendants(child.pid).reverse()) {
        try {
          process.kill(pid, 'SIGKILL')
        } catch {
          // gone
        }
      }
      await exited
      if (!kept) rmSync(root, { recursive: true, force: true })
    },
  }
}

/**
 * An unlocked, empty credential store (gnome-keyring's Secret Service) on the
 * session bus, as a desktop session has one: the shell reads the sign-in
 * tokens from it at start. Its files live in a folder of its own. The
 * function it resolves with ends it.
 */
export async function startCredentialStore() {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('no session bus: run under dbus-run-session')
  const folder = mkdtempSync(join(tmpdir(), 'qb-keyring-'))
  const env = { ...process.env, HOME: folder, XDG_DATA_HOME: folder, XDG_CONFIG_HOME: folder, XDG_RUNTIME_DIR: folder }
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] })
  daemon.stdin.end('quorin-bench')
  const owned = () => execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets'], { encoding: 'utf8' }).includes('true')
  const deadline = Date.now() + 20_000
  while (!owned()) {
    if (Date.now() > deadline || daemon.exitCode !== null) throw new Error('the credential store did not start')
    await new Promise((r) => setTimeout(r, 100))
  }
  const exited = new Promise((r) => daemon.on('exit', r))
  // Resolves once the store has left the bus, so that a store started next
  // (a run that must find no tokens) is the one that answers.
  return async () => {
    daemon.kill('SIGTERM')
    await exited
    await waitFor('the credential store to leave the bus', () => {
      try {
        return !owned()
      } catch {
        return true // no bus any more
      }
    }, 10_000, 50).catch(() => undefined)
    rmSync(folder, { recursive: true, force: true })
  }
}

/** Polls `probe` until it gives a truthy value (errors count as "not yet"). */
export async function waitFor(what, probe, timeoutMs = 30_000, everyMs = 20) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    try {
      const value = await probe()
      if (value) return value
    } catch {
      // not yet
    }
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`)
    await new Promise((r) => setTimeout(r, everyMs))
  }
}
