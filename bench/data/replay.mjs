#!/usr/bin/env node
// Benchmark of the replay (not a test): queues of 250, 500 and 1,000 changes
// made while the server was down (half creates of new notes, half edits of
// notes the server has), replayed in Chromium against the fixture server on
// loopback. The store's own requests and storage work are timed together,
// from the start of the replay to the moment it resolves. The same queue is
// then replayed in a fresh page against an in-memory server (no network), to
// show the store's own share: checking, storage reads and writes.
//
//   node bench/data/replay.mjs
//
// Prints a table and writes bench/results/data-replay.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { chromium } from 'playwright-core'
import { DEMO_EMAIL, DEMO_PASSWORD, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'
import { buildStoreDriver } from '../../tests/browser/storeDriver/build.mjs'

const QUEUES = [250, 500, 1000]
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const web = await startStaticServer(await buildStoreDriver())
const api = await startFixtureServer({ allowedOrigins: [web.origin] })
const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)

const call = (page, name, ...args) =>
  page.evaluate(async ([n, a]) => {
    const outcome = await window.__quorinDriver.call(n, a)
    if ('error' in outcome) throw new Error(`${n}: ${outcome.error}`)
    return outcome.ok
  }, [name, args])

/** The replay of the same kind of queue against an in-memory server in the page: the store's own work. */
async function storeWorkAlone(queued) {
  const context = await browser.newContext()
  const page = await context.newPage()
  await page.goto(web.origin + '/')
  await page.waitForFunction(() => Boolean(window.__quorinDriver))
  const ms = await page.evaluate(async (edits) => {
    const { createPinia, setActivePinia, createNotesStore } = window.__quorinDriver.modules
    setActivePinia(createPinia())
    const server = new Map()
    let down = false
    const reachable = () => {
      if (down) throw new TypeError('Failed to fetch')
    }
    const made = (fields) => {
      const time = new Date().toISOString()
      return { id: crypto.randomUUID(), content: '', parent_id: null, icon: null, version: 1, user_id: 'bench', created_at: time, updated_at: time, ...fields }
    }
    const api = {
      get: async () => (reachable(), [...server.values()]),
      post: async (_path, body) => {
        reachable()
        const note = made(body)
        server.set(note.id, note)
        return note
      },
      put: async (path, body) => {
        reachable()
        const id = decodeURIComponent(path.split('/')[3])
        const note = { ...server.get(id), ...body, version: server.get(id).version + 1 }
        server.set(id, note)
        return note
      },
    }
    for (let i = 0; i < edits; i++) {
      const note = made({ title: `Server note ${i}`, type: 'note' })
      server.set(note.id, note)
    }
    // A closed port: the reconnect probe fails at once and stays out of the way.
    const store = createNotesStore({ useApi: () => api, getServerBase: () => 'http://127.0.0.1:9', currentAccount: () => 'bench' })()
    await store.fetchNotes()
    const listed = store.notes.map((n) => n.id)
    down = true
    for (let i = 0; i < edits; i++) {
      await store.createNote({ title: `Offline ${i}`, type: 'note', content: `<p>made offline ${i}</p>` })
      await store.updateNote(listed[i], { content: `<p>edited offline ${i}</p>` })
    }
    store._stopReconnectInterval()
    down = false
    const t0 = performance.now()
    await store.syncOfflineMutations()
    return performance.now() - t0
  }, queued / 2)
  await context.close()
  return ms
}

const results = []
try {
  for (const queued of QUEUES) {
    api.reset()
    const edits = queued / 2
    api.seed((data) => {
      const demo = findUserByEmail(data, DEMO_EMAIL)
      for (let i = 0; i < edits; i++) createNoteRecord(data, demo, { title: `Server note ${i}`, content: '<p>as it was</p>' })
    })
    const context = await browser.newContext()
    // Outside the shell the sign-in tokens stay in the page's memory: enough here, the page is never reloaded.
    await context.addInitScript((url) => localStorage.setItem('server_url', url), api.url)
    const page = await context.newPage()
    await page.goto(web.origin + '/')
    await page.waitForFunction(() => Boolean(window.__quorinDriver))
    await call(page, 'login', DEMO_EMAIL, DEMO_PASSWORD)
    await call(page, 'fetchNotes')

    api.setFault({ down: true })
    await page.evaluate(async (edits) => {
      const drive = (name, ...args) => window.__quorinDriver.call(name, args)
      const listed = (await drive('state')).ok.notes.filter((n) => n.title.startsWith('Server note'))
      for (let i = 0; i < edits; i++) {
        await drive('createNote', { title: `Offline ${i}`, type: 'note', content: `<p>made offline ${i}</p>` })
        await drive('updateNote', listed[i].id, { content: `<p>edited offline ${i}</p>` })
      }
    }, edits)
    const before = (await call(page, 'state')).queue.length
    api.clearFaults()
    api.clearRequests()
    // One plain request from the same page, for comparison: what a round
    // trip to the loopback server costs in this browser.
    const roundTripMs = await page.evaluate(async (url) => {
      const t0 = performance.now()
      for (let i = 0; i < 50; i++) await (await fetch(`${url}/api/health`)).text()
      return (performance.now() - t0) / 50
    }, api.url)
    api.clearRequests()
    const ms = await page.evaluate(async () => {
      const t0 = performance.now()
      await window.__quorinDriver.call('replay', [])
      return performance.now() - t0
    })
    const after = await call(page, 'state')
    await context.close()
    const ownMs = await storeWorkAlone(queued)
    results.push({
      queued: before,
      replayMs: ms,
      roundTripMs,
      changesPerSecond: (before / ms) * 1000,
      requests: api.requests.length,
      leftInQueue: after.queue.length,
      notesListed: after.notes.length,
      storeWorkMs: ownMs,
    })
  }
} finally {
  await browser.close()
  await Promise.all([web.close(), api.close()])
}

mkdirSync(RESULTS, { recursive: true })
writeFileSync(`${RESULTS}/data-replay.json`, JSON.stringify(results, null, 2))
console.log('| queued changes | replay | changes per second | requests | per change | plain round trip | store work alone, per change | left in queue |')
console.log('|---|---|---|---|---|---|---|---|')
for (const r of results) {
  console.log(
    `| ${r.queued} | ${(r.replayMs / 1000).toFixed(2)} s | ${r.changesPerSecond.toFixed(0)} | ${r.requests} | ` +
      `${(r.replayMs / r.queued).toFixed(1)} ms | ${r.roundTripMs.toFixed(1)} ms | ${(r.storeWorkMs / r.queued).toFixed(2)} ms | ${r.leftInQueue} |`,
  )
}
