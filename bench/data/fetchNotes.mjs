#!/usr/bin/env node
// Benchmark of the note list (not a test): fetchNotes with a list of 1,000,
// 5,000 and 10,000 notes, in Chromium, with the reply handed over in memory
// (no network), so that what is timed is the store's own work: checking the
// reply, merging it with the list and the queue, and writing the list cache.
// Also times the JSON text of the list and the storage write alone, and
// gives the size of the cache.
//
//   node bench/data/fetchNotes.mjs [--runs 15]
//
// Prints a table and writes bench/results/data-fetch-notes.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { buildStoreDriver } from '../../tests/browser/storeDriver/build.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '15' } } })
const RUNS = Number(values.runs)
// Long notes: one to three paragraphs each (about 860 bytes a note in the
// cache); short notes: one line (about 460 bytes, nearly all metadata).
const CASES = [
  { count: 1000, paragraphs: true },
  { count: 5000, paragraphs: true },
  { count: 10000, paragraphs: true },
  { count: 10000, paragraphs: false },
]
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const web = await startStaticServer(await buildStoreDriver())
const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
const results = []
try {
  for (const { count, paragraphs } of CASES) {
    // A fresh page (fresh storage) per size.
    const page = await (await browser.newContext()).newPage()
    await page.goto(web.origin + '/')
    await page.waitForFunction(() => Boolean(window.__quorinDriver))
    results.push(
      await page.evaluate(
        async ({ count, paragraphs, runs }) => {
          const { createPinia, setActivePinia, createNotesStore } = window.__quorinDriver.modules
          const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
          // Notes as the server sends them, with a few paragraphs of content each.
          const paragraph = '<p>' + 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(4) + '</p>'
          const reply = Array.from({ length: count }, (_, i) => ({
            id: crypto.randomUUID(),
            title: `Note ${i}`,
            content: paragraphs ? paragraph.repeat(1 + (i % 3)) : '<p>One line.</p>',
            parent_id: null,
            type: i % 20 === 0 ? 'folder' : 'note',
            icon: null,
            cover_image: null,
            is_pinned: i % 50 === 0,
            is_archived: false,
            is_public: false,
            share_token: null,
            has_share_password: false,
            sort_order: i,
            version: 1 + (i % 7),
            user_id: 'bench-user',
            is_default: i === 0,
            created_at: new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString(),
            updated_at: new Date(Date.UTC(2026, 0, 2) + i * 60000).toISOString(),
          }))
          setActivePinia(createPinia())
          const api = { get: async () => reply }
          const store = createNotesStore({ useApi: () => api, getServerBase: () => '', currentAccount: () => 'bench-user' })()
          const fetchTimes = []
          for (let run = 0; run <= runs; run++) {
            const t0 = performance.now()
            await store.fetchNotes()
            const t = performance.now() - t0
            if (run > 0) fetchTimes.push(t) // the first run fills an empty list; the rest merge into a full one
          }
          const cached = localStorage.getItem('quorin_cached_notes')
          // The list as plain objects, as the store serialises it (without its reactive wrappers).
          const plain = JSON.parse(JSON.stringify(store.notes))
          const stringifyTimes = []
          const writeTimes = []
          for (let run = 0; run < runs; run++) {
            let t0 = performance.now()
            const text = JSON.stringify(plain)
            stringifyTimes.push(performance.now() - t0)
            t0 = performance.now()
            try {
              localStorage.setItem('quorin_cached_notes', text)
            } catch {
              // full: the time of a refused write is timed all the same
            }
            writeTimes.push(performance.now() - t0)
          }
          return {
            notes: count,
            content: paragraphs ? 'long' : 'short',
            listed: store.notes.length,
            cacheWritten: cached !== null,
            cacheBytes: cached === null ? 0 : new TextEncoder().encode(cached).length,
            fetchNotesMedianMs: median(fetchTimes),
            stringifyMedianMs: median(stringifyTimes),
            storageWriteMedianMs: median(writeTimes),
          }
        },
        { count, paragraphs, runs: RUNS },
      ),
    )
    await page.context().close()
  }
} finally {
  await browser.close()
  await web.close()
}

mkdirSync(RESULTS, { recursive: true })
writeFileSync(`${RESULTS}/data-fetch-notes.json`, JSON.stringify({ runs: RUNS, results }, null, 2))
const ms = (n) => `${n.toFixed(1)} ms`
console.log('| notes | content | fetchNotes (median) | JSON text of the list (median) | storage write (median) | list cache |')
console.log('|---|---|---|---|---|---|')
for (const r of results) {
  const size = r.cacheWritten ? `${(r.cacheBytes / 1024 / 1024).toFixed(2)} MiB (${r.cacheBytes} bytes)` : 'not written (storage full)'
  console.log(`| ${r.notes} | ${r.content} | ${ms(r.fetchNotesMedianMs)} | ${ms(r.stringifyMedianMs)} | ${ms(r.storageWriteMedianMs)} | ${size} |`)
}
