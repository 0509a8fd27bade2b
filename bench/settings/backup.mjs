#!/usr/bin/env node
// Benchmark of backup export and import (not a test): an account of 5,000
// notes of about 50 KB each in 50 notebooks, in headless Chromium against
// the fixture server, with a stand-in shell that keeps the written file in
// the page. It answers both the whole-file commands (a build that sends the
// whole text in one message) and the piece-wise ones (fs.open, fs.read,
// fs.write, resources.close), so that a build of either kind can be timed.
//
// Reports: export time (click to "Backup saved"), import time of the same
// file into a second account (click to "Restored"), the renderer's peak
// resident memory (VmHWM, after each phase), the longest task of the page
// during each phase and the longest gap between two progress texts of the
// import.
//
//   npm run build && node bench/settings/backup.mjs [--notes 5000] [--kb 50] [--dist dist]
//
// Prints a table and writes bench/results/settings-backup.json.
import { readFileSync, readdirSync, mkdirSync, writeFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, DEMO_PASSWORD } from '../../tests/fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { seedBackupAccount } from './backupSeed.mjs'

const { values } = parseArgs({ options: { notes: { type: 'string', default: '5000' }, kb: { type: 'string', default: '50' }, dist: { type: 'string', default: '' } } })
const NOTES = Number(values.notes)
const NOTE_BYTES = Number(values.kb) * 1024
const NOTEBOOKS = 50
const DIST = values.dist ? resolve(values.dist) : fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const web = await startStaticServer(DIST)
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
seedBackupAccount(api, { notes: NOTES, noteBytes: NOTE_BYTES, notebooks: NOTEBOOKS })
// The request log would keep every imported body: only the whole-list
// fetches and health probes are counted (a store that keeps going offline
// refetches the list after every probe that answers).
const requests = api.requests
const seen = { lists: 0, probes: 0 }
const benchStart = Date.now()
const countRequests = () => {
  for (const r of requests.splice(0)) {
    const at = `${((Date.now() - benchStart) / 1000).toFixed(0)} s`
    if (r.path.startsWith('/api/notes?all=true')) {
      seen.lists++
      console.log(`  whole-list fetch at ${at}`)
    } else if (r.path === '/api/health') {
      seen.probes++
      console.log(`  health probe at ${at}`)
    }
  }
}
setInterval(countRequests, 1000).unref()
const takeCounts = () => {
  countRequests()
  const counts = { ...seen }
  seen.lists = seen.probes = 0
  return counts
}

// A shell in the page: files stay in the page, other commands answer null.
// A file is kept as text (whole-file writes) or as UTF-8 bytes (pieces).
const PAGE_SHELL = () => {
  const files = new Map()
  const open = new Map()
  let nextRid = 1
  window.__files = files
  window.__fileBytes = (path) => {
    const file = files.get(path)
    return typeof file === 'string' ? new TextEncoder().encode(file).length : file.length
  }
  window.webkit = {
    messageHandlers: {
      quorin: {
        postMessage: async (text) => {
          // The shell's reply comes back as a task of its own, never within
          // the caller's: a loop of commands must not become one long task.
          await new Promise((resolve) => setTimeout(resolve, 0))
          const { cmd, args } = JSON.parse(text)
          if (cmd === 'dialog.save' || cmd === 'dialog.open') return JSON.stringify('/bench/backup.json')
          if (cmd === 'fs.write_text_file') {
            files.set(args.path, args.contents)
            return 'null'
          }
          if (cmd === 'fs.read_text_file') return JSON.stringify(files.get(args.path))
          if (cmd === 'fs.open') {
            const rid = nextRid++
            if (args.write) {
              open.set(rid, { path: args.path, chunks: [], size: 0 })
              return JSON.stringify({ rid, size: 0 })
            }
            let file = files.get(args.path)
            if (typeof file === 'string') files.set(args.path, (file = new TextEncoder().encode(file)))
            open.set(rid, { path: args.path, bytes: file })
            return JSON.stringify({ rid, size: file.length })
          }
          if (cmd === 'fs.read') {
            const { bytes } = open.get(args.rid)
            return JSON.stringify(bytes.subarray(args.offset, args.offset + args.length).toBase64())
          }
          if (cmd === 'fs.write') {
            const file = open.get(args.rid)
            const bytes = new TextEncoder().encode(args.data)
            file.chunks.push(bytes)
            file.size += bytes.length
            return JSON.stringify(file.size)
          }
          if (cmd === 'resources.close') {
            const file = open.get(args.rid)
            open.delete(args.rid)
            if (file.chunks) {
              const whole = new Uint8Array(file.size)
              let at = 0
              for (const chunk of file.chunks) whole.set(chunk, (at += chunk.length) - chunk.length)
              files.set(file.path, whole)
            }
            return 'null'
          }
          if (cmd === 'token.read') return JSON.stringify(sessionStorage.getItem(args.entry))
          if (cmd === 'token.write') sessionStorage.setItem(args.entry, args.value)
          if (cmd === 'token.remove') sessionStorage.removeItem(args.entry)
          return 'null'
        },
      },
    },
  }
  window.__longest = 0
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration)
  }).observe({ type: 'longtask', buffered: false })
}

const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1])

/** Resident memory (VmRSS) of this browser's largest renderer now, in MiB. */
function rendererNowMiB(browserPid) {
  return rendererPeakMiB(browserPid, 'VmRSS')
}

/** Peak resident memory (VmHWM) of this browser's renderer processes, in MiB. */
function rendererPeakMiB(browserPid, field = 'VmHWM') {
  let peak = 0
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue
      let up = Number(pid)
      while (up > 1 && up !== browserPid) up = parentOf(up)
      if (up !== browserPid) continue
      const hwm = new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
      if (hwm) peak = Math.max(peak, Number(hwm[1]) / 1024)
    } catch {
      // gone meanwhile
    }
  }
  return peak
}

// Launched as a server so that its process, and so its renderers, are known.
const browserServer = await chromium.launchServer(CHROMIUM_LAUNCH_OPTIONS)
const browserPid = browserServer.process().pid
// VmHWM keeps the sign-in's peak: the resident size is also sampled during
// each phase, from the size at its start.
const rss = { start: 0, max: 0 }
const sampleRss = () => (rss.max = Math.max(rss.max, rendererNowMiB(browserPid)))
setInterval(sampleRss, 250).unref()
const startRss = () => {
  rss.start = rss.max = rendererNowMiB(browserPid)
}
const browser = await chromium.connect(browserServer.wsEndpoint())
const results = { notes: NOTES, noteKiB: NOTE_BYTES / 1024 }
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  await context.addInitScript((url) => localStorage.setItem('server_url', url), api.url)
  await context.addInitScript(PAGE_SHELL)
  const page = await context.newPage()
  // Signing in to a large account loads its whole note list first.
  page.setDefaultTimeout(1_200_000)

  async function signInAndOpenData(email, password) {
    await page.goto(`${web.origin}/login`)
    await page.getByLabel('Email').fill(email)
    await page.getByLabel('Password').fill(password)
    await page.getByRole('button', { name: 'Sign In', exact: true }).click({ noWaitAfter: true })
    await page.waitForURL((u) => u.pathname === '/')
    await page.getByRole('button', { name: 'Settings', exact: true }).click()
    await page.getByRole('tab', { name: 'Data' }).click()
  }

  await signInAndOpenData(DEMO_EMAIL, DEMO_PASSWORD)
  await page.evaluate(() => {
    window.__longest = 0
    // When each step of the export first shows: the list read, the notes fetched, the file written.
    window.__steps = {}
    const started = performance.now()
    new MutationObserver(() => {
      const text = document.querySelector('.backup-progress')?.textContent ?? ''
      const step = /^(Exporting|Writing)/.exec(text)?.[1]
      if (step && !(step in window.__steps)) window.__steps[step] = performance.now() - started
    }).observe(document.body, { subtree: true, characterData: true, childList: true })
  })
  takeCounts()
  startRss()
  let start = Date.now()
  await page.getByRole('button', { name: 'Export All Notes' }).click()
  await page.getByText(/Backup saved — \d+ notes exported/).waitFor({ timeout: 2_400_000 })
  results.exportMs = Date.now() - start
  results.exportLongestTaskMs = await page.evaluate(() => window.__longest)
  const steps = await page.evaluate(() => window.__steps)
  results.exportListMs = steps.Exporting ?? null
  results.exportNotesMs = steps.Writing !== undefined && steps.Exporting !== undefined ? steps.Writing - steps.Exporting : null
  results.fileMiB = await page.evaluate(() => window.__fileBytes('/bench/backup.json') / 1048576)
  results.exportRendererPeakMiB = rendererPeakMiB(browserPid)
  results.exportRssStartMiB = rss.start
  results.exportRssMaxMiB = rss.max
  const exportCounts = takeCounts()
  results.exportListFetches = exportCounts.lists
  results.exportHealthProbes = exportCounts.probes
  console.log('export done', JSON.stringify(results))

  // The same page, so the file stays: a second account signs in over the first.
  await fetch(api.url + '/api/auth/register', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'restore@quorin.test', password: 'restore1', invite_code: 'DEMO-INVITE-2' }),
  })
  await page.getByRole('tab', { name: 'Danger Zone' }).click()
  await page.getByRole('button', { name: 'Sign Out' }).click()
  await page.waitForURL((u) => u.pathname === '/login')
  await page.getByLabel('Email').fill('restore@quorin.test')
  await page.getByLabel('Password').fill('restore1')
  await page.getByRole('button', { name: 'Sign In', exact: true }).click({ noWaitAfter: true })
  await page.waitForURL((u) => u.pathname === '/')
  await page.getByRole('button', { name: 'Settings', exact: true }).click()
  await page.getByRole('tab', { name: 'Data' }).click()
  await page.evaluate(() => {
    window.__longest = 0
    window.__gaps = { last: 0, max: 0 }
    // When the file has been read and the first entry is being created.
    const started = performance.now()
    window.__readMs = null
    new MutationObserver(() => {
      const text = document.querySelector('.backup-progress')?.textContent ?? ''
      if (window.__readMs === null && /^(Creating|Importing)/.test(text)) window.__readMs = performance.now() - started
    }).observe(document.body, { subtree: true, characterData: true, childList: true })
    new MutationObserver(() => {
      const now = performance.now()
      if (window.__gaps.last) window.__gaps.max = Math.max(window.__gaps.max, now - window.__gaps.last)
      window.__gaps.last = now
    }).observe(document.body, { subtree: true, characterData: true, childList: true })
  })
  takeCounts()
  startRss()
  start = Date.now()
  await page.getByRole('button', { name: 'Import Backup' }).click()
  await page.getByText(/Restored \d+ items from backup/).waitFor({ timeout: 1_800_000 })
  results.importMs = Date.now() - start
  results.importLongestTaskMs = await page.evaluate(() => window.__longest)
  results.importReadMs = await page.evaluate(() => window.__readMs)
  results.importLongestProgressGapMs = await page.evaluate(() => window.__gaps.max)
  results.importRendererPeakMiB = rendererPeakMiB(browserPid)
  results.importRssStartMiB = rss.start
  results.importRssMaxMiB = rss.max
  const importCounts = takeCounts()
  results.importListFetches = importCounts.lists
  results.importHealthProbes = importCounts.probes
  results.restored = Number(/Restored (\d+)/.exec(await page.getByText(/Restored \d+ items/).textContent())[1])
} finally {
  await browser.close()
  await browserServer.close()
  await api.close()
  await web.close()
}

const row = (name, value) => `| ${name} | ${value} |`
console.log(
  [
    `| ${NOTES} notes of ${NOTE_BYTES / 1024} KiB | |`,
    '|---|---|',
    row('backup file', `${results.fileMiB.toFixed(1)} MiB`),
    row('export, click to message', `${(results.exportMs / 1000).toFixed(1)} s`),
    row('export: list read, then notes fetched', `${((results.exportListMs ?? NaN) / 1000).toFixed(1)} s, ${((results.exportNotesMs ?? NaN) / 1000).toFixed(1)} s`),
    row('longest task during export', `${results.exportLongestTaskMs.toFixed(0)} ms`),
    row('renderer peak RSS after export', `${results.exportRendererPeakMiB.toFixed(0)} MiB`),
    row('renderer RSS at the export click, most during it', `${results.exportRssStartMiB.toFixed(0)} MiB, ${results.exportRssMaxMiB.toFixed(0)} MiB`),
    row('whole-list fetches / health probes during export', `${results.exportListFetches} / ${results.exportHealthProbes}`),
    row('import, click to message', `${(results.importMs / 1000).toFixed(1)} s`),
    row('import: file read, then entries created', `${((results.importReadMs ?? NaN) / 1000).toFixed(1)} s, ${((results.importMs - (results.importReadMs ?? NaN)) / 1000).toFixed(1)} s`),
    row('longest task during import', `${results.importLongestTaskMs.toFixed(0)} ms`),
    row('longest gap between progress texts', `${results.importLongestProgressGapMs.toFixed(0)} ms`),
    row('renderer peak RSS after import', `${results.importRendererPeakMiB.toFixed(0)} MiB`),
    row('renderer RSS at the import click, most during it', `${results.importRssStartMiB.toFixed(0)} MiB, ${results.importRssMaxMiB.toFixed(0)} MiB`),
    row('whole-list fetches / health probes during import', `${results.importListFetches} / ${results.importHealthProbes}`),
    row('items restored', results.restored),
  ].join('\n'),
)
mkdirSync(RESULTS, { recursive: true })
writeFileSync(`${RESULTS}/settings-backup.json`, JSON.stringify(results, null, 2))
