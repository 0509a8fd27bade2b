#!/usr/bin/env node
// Backup export and import inside the program as built (WebKitGTK, not a
// test): the demo account on a loopback fixture server holds `--notes` notes
// of about `--kb` KiB in 50 notebooks. The program, started by
// WebKitWebDriver with `--automation` in fresh folders, signs in, exports
// from the settings page through its real save dialog (the path is typed
// into it with xdotool), signs out, signs a second, empty account in and
// restores the file through its real open dialog.
//
//   scripts/build.sh
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/settings/shellBackup.mjs [--notes 5000] [--kb 50] [--binary build/shell/quorin]
//
// Reports per phase: the time of each step (export: list read, notes
// fetched, dialog, file written; import: dialog, file read, entries
// created), the longest wait for a new progress text from the click to the
// message (the dialog's wait for the user left out) and between two
// animation frames of the page (WebKit has no long-task timing), and the
// memory of every process of the program (the shell, its web and network
// processes): summed RSS and summed PSS, sampled every 500 ms from the
// click on, the largest sums and the web process's largest RSS. Writes
// bench/results/settings-shell-backup.json.
import { execFile } from 'node:child_process'
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { promisify } from 'node:util'
import { parseArgs } from 'node:util'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { descendants, out, repo, waitFor } from '../shellRuns.mjs'
import { startSignedInShell } from '../shellSession.mjs'
import { seedBackupAccount } from './backupSeed.mjs'

const run = promisify(execFile)
const { values } = parseArgs({
  options: {
    notes: { type: 'string', default: '5000' },
    kb: { type: 'string', default: '50' },
    binary: { type: 'string', default: '' },
    'export-only': { type: 'boolean', default: false },
  },
})
const NOTES = Number(values.notes)
const binary = values.binary ? resolve(values.binary) : join(repo, 'build/shell/quorin')
const EXPORT_ONLY = Symbol('export only')
const RESTORE_EMAIL = 'restore@quorin.test'
const RESTORE_PASSWORD = 'restore1'

const api = await startFixtureServer()
seedBackupAccount(api, { notes: NOTES, noteBytes: Number(values.kb) * 1024 })
// Only what the figures need is kept of the request log (it would hold every imported body).
const seen = { lists: 0, notes: 0 }
const countRequests = () => {
  for (const r of api.requests.splice(0)) {
    if (r.path.startsWith('/api/notes?all=true')) seen.lists++
    else if (/^\/api\/notes\/[^/?]+$/.test(r.path) && r.method === 'GET') seen.notes++
  }
}
setInterval(countRequests, 1000).unref()
const folder = mkdtempSync(join(tmpdir(), 'qb-backup-'))
const file = join(folder, 'backup.json')
const results = { notes: NOTES, noteKiB: Number(values.kb), binary, loadAtStart: loadavg()[0] }

const { driver, close, driverPid } = await startSignedInShell({ binary, api, readySelector: '[aria-label=Settings]', folderPrefix: 'qb-backup-shell-' })

/** Summed RSS and PSS (KiB) of the program's processes, and the largest RSS of one of them. */
function memoryKiB() {
  let rss = 0
  let pss = 0
  let web = 0
  for (const pid of descendants(driverPid)) {
    if (pid === driverPid) continue
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8')
      const r = Number(/^VmRSS:\s+(\d+) kB/m.exec(status)?.[1] ?? 0)
      rss += r
      pss += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0)
      if (/^Name:\s+WebKitWebProces/m.test(status)) web = Math.max(web, r)
    } catch {
      // ended meanwhile
    }
  }
  return { rss, pss, web }
}
const memory = { start: null, max: { rss: 0, pss: 0, web: 0 } }
const sample = () => {
  const now = memoryKiB()
  for (const k of ['rss', 'pss', 'web']) memory.max[k] = Math.max(memory.max[k], now[k])
  return now
}
setInterval(sample, 500).unref()
const startMemory = () => {
  memory.start = sample()
  memory.max = { ...memory.start }
}
const mib = (kib) => Math.round(kib / 1024)
const takeMemory = (prefix) => {
  results[`${prefix}MemoryStartMiB`] = { rss: mib(memory.start.rss), pss: mib(memory.start.pss), web: mib(memory.start.web) }
  results[`${prefix}MemoryMaxMiB`] = { rss: mib(memory.max.rss), pss: mib(memory.max.pss), web: mib(memory.max.web) }
}

const page = (script, ...args) => driver.execute(script, ...args)
const clickButton = (label) =>
  page(`const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]); if (b) b.click(); return !!b`, label)
async function openDataTab() {
  await waitFor('the settings button', () => page('const b = document.querySelector("[aria-label=Settings]"); if (b) b.click(); return !!b'), 600_000)
  await waitFor('the settings page', () => page('return !!document.querySelector(".settings-page h1")'), 600_000)
  await waitFor('the Data tab', async () => (await clickButton('Data')) && page('return document.querySelector(".settings-tab.active")?.textContent.trim() === "Data"'))
}

/**
 * Records, from now on, when each progress text first began with one of
 * `steps`, the longest gap between two progress texts and between two
 * animation frames, and when the message came.
 */
const watchPage = (steps) =>
  page(
    `const steps = arguments[0]
    const b = (window.__bench = { t0: performance.now(), steps: {}, textTimes: [], lastFrame: performance.now(), frameGap: 0, done: null })
    b.longFrames = []
    const frame = () => {
      const now = performance.now()
      // Where the long waits fall: after which progress text.
      if (now - b.lastFrame > 500) b.longFrames.push(Math.round(now - b.lastFrame) + ' ms at ' + ((now - b.t0) / 1000).toFixed(1) + ' s, after "' + (document.querySelector('.backup-progress')?.textContent ?? '') + '"')
      b.frameGap = Math.max(b.frameGap, now - b.lastFrame)
      b.lastFrame = now
      if (b.done === null) requestAnimationFrame(frame)
    }
    requestAnimationFrame(frame)
    let text = ''
    new MutationObserver(() => {
      const now = performance.now()
      const t = document.querySelector('.backup-progress')?.textContent ?? ''
      if (t && t !== text) {
        b.textTimes.push(performance.timeOrigin + now)
        for (const s of steps) if (t.startsWith(s) && !(s in b.steps)) b.steps[s] = now - b.t0
      }
      text = t
      const m = document.querySelector('.settings-message')?.textContent.trim()
      if (m && b.done === null) { b.done = now - b.t0; b.doneAt = performance.timeOrigin + now; b.message = m }
    }).observe(document.body, { subtree: true, characterData: true, childList: true })`,
    steps,
  )
const pageFigures = () => page('return window.__bench')

/** Types `path` into the file dialog titled `title` and confirms it; resolves with the time the dialog first showed. */
async function answerDialog(title, path, before) {
  const [dialog] = await waitFor(`the "${title}" dialog`, async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`])
    return stdout.split('\n').filter(Boolean)
  }, 1_800_000, 100)
  const shownAt = Date.now()
  await run('xdotool', ['windowfocus', '--sync', dialog])
  await run('xdotool', ['key', before])
  await run('xdotool', ['type', '--delay', '20', path])
  // A Return can first take the location bar's completion: pressed again until the dialog goes.
  await waitFor(`the "${title}" dialog to close`, async () => {
    const gone = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).then(() => false, () => true)
    if (gone) return true
    await run('xdotool', ['windowfocus', '--sync', dialog]).catch(() => undefined)
    await run('xdotool', ['key', 'Return'])
    await new Promise((r) => setTimeout(r, 1000))
    return false
  }, 60_000)
  return { shownAt, closedAt: Date.now() }
}

const waitForMessage = async (pattern) => {
  const figures = await waitFor('the closing message', async () => {
    const b = await pageFigures()
    return b.done !== null && b
  }, 3_600_000, 500)
  if (!pattern.test(figures.message)) throw new Error(`the backup ended with "${figures.message}"`)
  return figures
}
const seconds = (ms) => Math.round(ms) / 1000

/**
 * The longest time without a new progress text from the click to the
 * message, the time the dialog waited for the user left out.
 */
function longestProgressGap(clickedAt, dialog, figures) {
  const times = [clickedAt, ...figures.textTimes, figures.doneAt]
  let longest = 0
  for (let i = 1; i < times.length; i++) {
    const waited = Math.max(0, Math.min(times[i], dialog.closedAt) - Math.max(times[i - 1], dialog.shownAt))
    longest = Math.max(longest, times[i] - times[i - 1] - waited)
  }
  return Math.round(longest)
}

/**
 * Waits until the workspace has taken in the account's note list (its
 * notebooks are in the sidebar and the server answers nothing more), so
 * that the sign-in's own list fetch does not overlap the backup's.
 */
async function waitForSettledWorkspace(notebooks) {
  await waitFor('the notebooks in the sidebar', () => page('return document.querySelectorAll(".note-tree .notebook-row").length >= arguments[0]', notebooks), 1_200_000, 200)
  await waitFor('the server to be idle', () => api.pending === 0, 1_200_000, 200)
}

try {
  await waitForSettledWorkspace(50)
  await openDataTab()
  // Export.
  await watchPage(['Exporting', 'Writing'])
  countRequests()
  Object.assign(seen, { lists: 0, notes: 0 })
  startMemory()
  results.exportLoad = [loadavg()[0]]
  let clickedAt = Date.now()
  await clickButton('Export All Notes')
  const save = await answerDialog('Save File', file, 'ctrl+a')
  let b = await waitForMessage(/^Backup saved/)
  results.exportLoad.push(loadavg()[0])
  results.exportMessage = b.message
  results.exportMs = b.done
  results.exportListMs = b.steps.Exporting ?? null
  results.exportFetchedMs = save.shownAt - clickedAt
  results.exportDialogMs = save.closedAt - save.shownAt
  results.exportWriteMs = b.done - (save.closedAt - clickedAt)
  results.exportLongestProgressGapMs = longestProgressGap(clickedAt, save, b)
  results.exportLongestFrameGapMs = Math.round(b.frameGap)
  results.exportLongFrames = b.longFrames
  takeMemory('export')
  countRequests()
  results.exportRequests = { ...seen }
  results.fileMiB = Math.round((statSync(file).size / 1048576) * 10) / 10
  console.log('export', JSON.stringify(results))
  if (values['export-only']) throw EXPORT_ONLY

  // Import into a second, empty account.
  await fetch(api.url + '/api/auth/register', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: RESTORE_EMAIL, password: RESTORE_PASSWORD, invite_code: 'DEMO-INVITE-2' }),
  })
  await waitFor('the Danger Zone tab', () => clickButton('Danger Zone'))
  await waitFor('sign out', () => clickButton('Sign Out'))
  await waitFor('the sign-in page', () => page('return !!document.getElementById("login-email")'), 120_000)
  await page(
    `const fill = (id, text) => { const el = document.getElementById(id); el.value = text; el.dispatchEvent(new Event('input', { bubbles: true })) }
    fill('login-email', arguments[0]); fill('login-password', arguments[1])
    document.querySelector('.login-form button[type="submit"]').click()`,
    RESTORE_EMAIL,
    RESTORE_PASSWORD,
  )
  await waitForSettledWorkspace(0)
  await openDataTab()
  const before = api.data.notes.length
  await watchPage(['Reading', 'Creating', 'Importing'])
  countRequests()
  Object.assign(seen, { lists: 0, notes: 0 })
  startMemory()
  results.importLoad = [loadavg()[0]]
  clickedAt = Date.now()
  await clickButton('Import Backup')
  const open = await answerDialog('Open File', file, 'ctrl+l')
  b = await waitForMessage(/^Restored/)
  results.importLoad.push(loadavg()[0])
  results.importMessage = b.message
  const closedMs = open.closedAt - clickedAt
  results.importMs = b.done - closedMs
  results.importReadMs = (b.steps.Creating ?? b.steps.Importing) - closedMs
  results.importCreateMs = b.done - (b.steps.Creating ?? b.steps.Importing)
  results.importLongestProgressGapMs = longestProgressGap(clickedAt, open, b)
  results.importLongestFrameGapMs = Math.round(b.frameGap)
  results.importLongFrames = b.longFrames
  takeMemory('import')
  countRequests()
  results.importRequests = { lists: seen.lists }
  results.restored = api.data.notes.length - before
} catch (e) {
  if (e !== EXPORT_ONLY) throw e
} finally {
  await close()
  await api.close()
  rmSync(folder, { recursive: true, force: true })
}

if (values['export-only']) process.exit(0)
const load = (xs) => xs.map((x) => x.toFixed(1)).join('-')
const mem = (m) => `${m.rss} / ${m.pss} MiB (web process ${m.web} MiB)`
console.log(
  [
    `| ${NOTES} notes of ${values.kb} KiB, shell | |`,
    '|---|---|',
    ['backup file', `${results.fileMiB} MiB`],
    ['export: load average at the click and the message', load(results.exportLoad)],
    ['export: click to message (without the dialog)', `${seconds(results.exportMs - results.exportDialogMs)} s`],
    ['export: list read / notes fetched / file written', `${seconds(results.exportListMs)} s / ${seconds(results.exportFetchedMs - results.exportListMs)} s / ${seconds(results.exportWriteMs)} s`],
    ['export: longest gap between progress texts / frames', `${results.exportLongestProgressGapMs} ms / ${results.exportLongestFrameGapMs} ms`],
    ['export: whole-list fetches, per-note requests', `${results.exportRequests.lists}, ${results.exportRequests.notes}`],
    ['export: memory at the click, summed RSS / PSS', mem(results.exportMemoryStartMiB)],
    ['export: memory, largest during it', mem(results.exportMemoryMaxMiB)],
    ['import: load average at the click and the message', load(results.importLoad)],
    ['import: dialog closed to message', `${seconds(results.importMs)} s`],
    ['import: file read / entries created', `${seconds(results.importReadMs)} s / ${seconds(results.importCreateMs)} s`],
    ['import: longest gap between progress texts / frames', `${results.importLongestProgressGapMs} ms / ${results.importLongestFrameGapMs} ms`],
    ['import: whole-list fetches', results.importRequests.lists],
    ['import: memory at the click, summed RSS / PSS', mem(results.importMemoryStartMiB)],
    ['import: memory, largest during it', mem(results.importMemoryMaxMiB)],
    ['items restored', results.restored],
  ]
    .map((r) => (Array.isArray(r) ? `| ${r[0]} | ${r[1]} |` : r))
    .join('\n'),
)
mkdirSync(out, { recursive: true })
writeFileSync(join(out, 'settings-shell-backup.json'), JSON.stringify(results, null, 2))
process.exit(0)
