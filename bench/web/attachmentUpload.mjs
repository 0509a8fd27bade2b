#!/usr/bin/env node
// Benchmark of a large attachment upload (not a test): a 50 MB file chosen
// in the attachment panel of a note, sent to the fixture server in Chromium.
//
// Measured per run:
//   - the renderer's memory: the summed RSS of the browser's renderer
//     processes, sampled every 20 ms from /proc, before the upload and at
//     its peak while it runs; the growth is compared with the file size;
//   - responsiveness while it runs: the longest gap between animation
//     frames of the page from the choice until the list shows the file
//     (the "Uploading..." line is drawn in those frames).
//
//   npm run build && node bench/web/attachmentUpload.mjs [--runs 5] [--mb 50]
//
// Prints a table and writes bench/results/web-attachment-upload.json.
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { signedInPage } from '../signedInPage.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '5' }, mb: { type: 'string', default: '50' } } })
const RUNS = Number(values.runs)
const SIZE = Number(values.mb) * 1024 * 1024
const DIST = fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))
const MiB = 1024 * 1024

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

function children(pid) {
  const out = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) out.push(Number(entry))
    } catch {
      // ended meanwhile
    }
  }
  return out
}

function renderers(rootPid) {
  const all = []
  const walk = (pid) => {
    for (const c of children(pid)) {
      all.push(c)
      walk(c)
    }
  }
  walk(rootPid)
  return all.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')
    } catch {
      return false
    }
  })
}

function rssBytes(pids) {
  let total = 0
  for (const pid of pids) {
    try {
      const kb = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
      if (kb) total += Number(kb[1]) * 1024
    } catch {
      // ended meanwhile
    }
  }
  return total
}

const dir = mkdtempSync(join(tmpdir(), 'quorin-upload-'))
const file = join(dir, 'big.bin')
writeFileSync(file, Buffer.alloc(SIZE, 7))

const web = await startStaticServer(DIST)
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
api.config.maxAttachmentBytes = Math.max(api.config.maxAttachmentBytes, SIZE)
const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
// Playwright starts the browser as a child of this process.
const browserPid = children(process.pid).find((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--remote-debugging-pipe'))
if (!browserPid) throw new Error('no browser process')

const runs = []
for (let run = 0; run < RUNS; run++) {
  let noteId
  api.seed((data) => {
    noteId = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: `Upload ${run}` }).id
  })
  const { context, page } = await signedInPage(browser, { webOrigin: web.origin, apiUrl: api.url, viewport: { width: 1200, height: 800 } })
  // In-app navigation: without the shell the sign-in lasts only as long as the page.
  await page.evaluate((path) => {
    history.pushState({}, '', path)
    dispatchEvent(new PopStateEvent('popstate'))
  }, `/notes/${noteId}`)
  await page.getByRole('button', { name: 'Toggle attachments panel' }).click()
  await page.getByText('No attachments yet').waitFor()

  const pids = renderers(browserPid)
  const before = rssBytes(pids)
  let peak = before
  const sampler = setInterval(() => (peak = Math.max(peak, rssBytes(pids))), 20)
  await page.evaluate(() => {
    const w = window
    w.__gaps = []
    let last = performance.now()
    const tick = (t) => {
      w.__gaps.push(t - last)
      last = t
      if (!w.__stop) requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  })
  const started = Date.now()
  await page.getByTestId('attachment-chooser').setInputFiles(file)
  await page.getByText('big.bin').waitFor({ timeout: 300_000 })
  const tookMs = Date.now() - started
  const gaps = await page.evaluate(() => {
    window.__stop = true
    return window.__gaps
  })
  clearInterval(sampler)
  peak = Math.max(peak, rssBytes(pids))
  runs.push({ beforeMiB: before / MiB, peakMiB: peak / MiB, growthMiB: (peak - before) / MiB, tookMs, longestFrameGapMs: Math.max(...gaps), frames: gaps.length })
  await context.close()
  api.seed((data) => {
    data.attachments = []
  })
}

await browser.close()
await Promise.all([web.close(), api.close()])
rmSync(dir, { recursive: true, force: true })

const row = (name, key, unit, digits = 1) => `| ${name} | ${median(runs.map((r) => r[key])).toFixed(digits)} ${unit} | ${Math.max(...runs.map((r) => r[key])).toFixed(digits)} ${unit} |`
console.log(`${values.mb} MB upload, ${RUNS} runs\n`)
console.log('| | median | worst |\n|---|---|---|')
console.log(row('renderer RSS before', 'beforeMiB', 'MiB'))
console.log(row('renderer RSS growth at peak', 'growthMiB', 'MiB'))
console.log(row('upload time', 'tookMs', 'ms', 0))
console.log(row('longest frame gap while uploading', 'longestFrameGapMs', 'ms'))
mkdirSync(RESULTS, { recursive: true })
writeFileSync(join(RESULTS, 'web-attachment-upload.json'), JSON.stringify({ sizeBytes: SIZE, runs }, null, 2))
