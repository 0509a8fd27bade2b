#!/usr/bin/env node
// Benchmark of moving between notes inside the shell (WebKitGTK, the engine
// users run; not a test): the program as built, started by WebKitWebDriver
// with `--automation` in fresh folders and signed in against the fixture
// server on loopback, then
//   - the first opening after the start: a click on a short note's sidebar
//     row, the note page's code not loaded yet and the note not on this
//     device;
//   - switching: clicks on the rows of two short notes in turn.
// Each opening is timed in the page from the click to the note's text in
// the editor, plus the next frame ("painted"), and to the editor taking
// keys for that note, plus the next frame ("editable"); the note's request
// is read from the resource timing entries (its start and its answer's end,
// from the click). Every start is a fresh program: --starts of them per
// build, each with --switches switches. With --before, the starts alternate
// between the build before the change and this one.
//
//   scripts/build.sh
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor/shellSwitch.mjs [--starts 5] [--switches 20]
//     [--binary build/shell/quorin] [--before path/to/before/quorin]
//
// Prints min / median / p95 / max per build and writes bench/results/editor-switch.json.
import { mkdirSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { join, resolve } from 'node:path'
import { parseArgs } from 'node:util'
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { out, repo } from '../shellRuns.mjs'
import { startSignedInShell } from '../shellSession.mjs'
import { stats } from './pageTiming.mjs'

const { values } = parseArgs({
  options: {
    starts: { type: 'string', default: '5' },
    switches: { type: 'string', default: '20' },
    binary: { type: 'string' },
    before: { type: 'string' },
    // Let the start's own work (the note list, the caches) finish before the first click.
    settle: { type: 'string', default: '1500' },
  },
})
const STARTS = Number(values.starts)
const SWITCHES = Number(values.switches)
const SETTLE_MS = Number(values.settle)
const builds = [{ name: 'this build', binary: values.binary ? resolve(values.binary) : join(repo, 'build/shell/quorin') }]
if (values.before) builds.push({ name: 'before', binary: resolve(values.before) })

const NOTES = [
  { title: 'Switch A', text: 'The first short note, a line of text.' },
  { title: 'Switch B', text: 'The second short note, another line.' },
]

/**
 * Clicks the sidebar row titled `title` and resolves with the milliseconds
 * from the click until the editor shows `text` (plus the next frame), until
 * it takes keys for the note `id` (plus the next frame), and the start and
 * end of the note's request.
 */
async function openAndTime(title, text, id) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
  const when = (test) =>
    new Promise((done) => {
      if (test()) return done()
      const watch = new MutationObserver(() => {
        if (!test()) return
        watch.disconnect()
        done()
      })
      watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
    })
  const editorShows = () => document.querySelector('.note-content .tiptap')?.textContent === text
  const editable = () => editorShows() && !!document.querySelector(`.note-editor-page[data-note-id="${id}"] .note-content .tiptap[contenteditable="true"]`)
  const start = performance.now()
  document.querySelector(`.note-tree a.tree-row[title="${title}"]`).click()
  await when(editorShows)
  await frame()
  const painted = performance.now() - start
  await when(editable)
  await frame()
  const editableMs = performance.now() - start
  const request = performance
    .getEntriesByType('resource')
    .find((e) => e.startTime >= start && new URL(e.name).pathname === `/api/notes/${id}`)
  return {
    painted,
    editable: editableMs,
    requestStart: request ? request.startTime - start : null,
    answerEnd: request?.responseEnd ? request.responseEnd - start : null,
  }
}

const api = await startFixtureServer()
const ids = []
api.seed((data) => {
  const user = findUserByEmail(data, DEMO_EMAIL)
  for (const n of NOTES) ids.push(createNoteRecord(data, user, { title: n.title, content: `<p>${n.text}</p>` }).id)
})

const load = [loadavg()]
const runs = Object.fromEntries(builds.map((b) => [b.name, { first: [], switches: [] }]))
try {
  for (let s = 0; s < STARTS; s++) {
    // Alternating which build goes first, so that neither always meets the machine's load first.
    const order = s % 2 === 0 ? builds : [...builds].reverse()
    for (const build of order) {
      const { driver, close } = await startSignedInShell({
        binary: build.binary,
        api,
        readySelector: `.note-tree a.tree-row[title="${NOTES[0].title}"]`,
        folderPrefix: 'qb-switch-',
      })
      try {
        await new Promise((r) => setTimeout(r, SETTLE_MS))
        const open = (i) => driver.executeAsync(`const done = arguments[3]; (${openAndTime})(arguments[0], arguments[1], arguments[2]).then(done)`, NOTES[i].title, NOTES[i].text, ids[i])
        runs[build.name].first.push(await open(0))
        for (let i = 1; i <= SWITCHES; i++) {
          // The answer of the attachments count and the frame after settle between clicks.
          await new Promise((r) => setTimeout(r, 150))
          runs[build.name].switches.push(await open(i % 2))
        }
      } finally {
        await close()
      }
      console.log(`${build.name}, start ${s + 1}: first opening painted ${runs[build.name].first.at(-1).painted.toFixed(1)} ms`)
    }
  }
  load.push(loadavg())
} finally {
  await api.close()
}

const sum = (list) => Object.fromEntries(['painted', 'editable', 'requestStart', 'answerEnd'].map((k) => [k, stats(list.map((r) => r[k]).filter((v) => v !== null))]))
const results = {
  engine: 'WebKitGTK (the shell)',
  date: new Date().toISOString(),
  loadAverage: load.map((l) => l.map((n) => Number(n.toFixed(2)))),
  starts: STARTS,
  switchesPerStart: SWITCHES,
  builds: Object.fromEntries(builds.map((b) => [b.name, { binary: b.binary, firstOpening: sum(runs[b.name].first), switching: sum(runs[b.name].switches) }])),
}
const line = (s) => (s ? `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})` : 'not measured')
console.log(`${results.engine}, load average at the start ${results.loadAverage[0].join(' ')}, at the end ${results.loadAverage.at(-1).join(' ')}`)
for (const [name, b] of Object.entries(results.builds)) {
  console.log(`${name} (${b.binary})`)
  for (const [what, figures] of [['first opening', b.firstOpening], ['switching', b.switching]]) {
    console.log(`  ${what}: click to painted ${line(figures.painted)}`)
    console.log(`  ${' '.repeat(what.length)}  click to editable ${line(figures.editable)}`)
    console.log(`  ${' '.repeat(what.length)}  click to the request's start ${line(figures.requestStart)}; to its answer ${line(figures.answerEnd)}`)
  }
}
mkdirSync(out, { recursive: true })
writeFileSync(join(out, 'editor-switch.json'), JSON.stringify(results, null, 2))
