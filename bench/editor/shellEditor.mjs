#!/usr/bin/env node
// Benchmark of the long note inside the shell (WebKitGTK, the engine users
// run; not a test): the program as built (`build/shell/quorin`), started by
// WebKitWebDriver with `--automation` in fresh folders, signs in against the
// fixture server on loopback, then
//   - opens the note of about 1 MB from the sidebar, a small note between
//     runs, timed in the page from the click until the editor is editable and
//     holds the note's last paragraph, plus the next frame; then as many
//     runs until its first screen takes a key (caret at its start, a key
//     typed into its first block), plus the next frame;
//   - types real X key events (xdotool) at the end of the first block, in
//     the middle of the note (scrolled to half its height) and at its end
//     (Ctrl+End), timed in the page from the key event to the next frame (a
//     task queued from the next animation frame runs after its paint);
//   - scrolls the note from the top, 600 px a frame, keeping the gaps
//     between frames;
//   - with --pauses N, N times one key and then nothing until the save badge
//     says "Saved": the longest gap between frames from the key's own frame
//     on (the pause's work, the save and its answer; WebKitGTK has no
//     long-task entries).
//
//   scripts/build.sh
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor/shellEditor.mjs [--runs 10] [--keys 100] [--pauses 0]
//     [--at start,middle,end] [--factor name,...] [--binary path/to/quorin]
//
// --factor changes the page after the note opened, before the keys (see
// typingFactors.mjs); --binary runs another build, for a before-and-after
// comparison in one sitting.
//
// Prints min / median / p95 / max and writes bench/results/editor-shell.json.
import { execFile } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { join, resolve } from 'node:path'
import { parseArgs, promisify } from 'node:util'
import { startFixtureServer } from '../../tests/fixture-server/server.mjs'
import { out, repo, waitFor } from '../shellRuns.mjs'
import { seedEditorNotes, startEditorShell } from './editorAccount.mjs'
import { END_MARKER } from './largeNote.mjs'
import { caretBlockText, openAndTime, openAndType, placeCaret, scrollFrames, stats, table, timeKeysInPage, untilSettled } from './pageTiming.mjs'
import { typingFactors } from './typingFactors.mjs'

const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '10' },
    keys: { type: 'string', default: '100' },
    pauses: { type: 'string', default: '0' },
    factor: { type: 'string' },
    at: { type: 'string', default: 'start,middle,end' },
    binary: { type: 'string' },
  },
})
const factors = values.factor ? values.factor.split(',') : []
for (const name of factors) if (!typingFactors[name]) throw new Error(`no factor "${name}": ${Object.keys(typingFactors).join(', ')}`)
const PAUSES = Number(values.pauses)
const RUNS = Number(values.runs)
const KEYS = Number(values.keys)
const PLACES = values.at.split(',')
const binary = values.binary ? resolve(values.binary) : join(repo, 'build/shell/quorin')
const run = promisify(execFile)

const api = await startFixtureServer()
const content = seedEditorNotes(api)

const load = loadavg()
const { driver, close } = await startEditorShell({ binary, api, folderPrefix: 'qb-editor-' })
let results
try {
  const open = (title, marker) => driver.executeAsync(`const done = arguments[2]; (${openAndTime})(arguments[0], arguments[1]).then(done)`, title, marker)
  await open('Small note', 'small')
  const firstOpen = await open('Large note', END_MARKER)
  const opens = []
  for (let i = 0; i < RUNS; i++) {
    await open('Small note', 'small')
    opens.push(await open('Large note', END_MARKER))
  }
  // Until the first screen takes a key, each run left to finish its save.
  const firstScreens = []
  for (let i = 0; i < RUNS; i++) {
    await open('Small note', 'small')
    firstScreens.push(await driver.executeAsync(`const done = arguments[1]; (${openAndType})(arguments[0]).then(done)`, 'Large note'))
    await driver.executeAsync(`const done = arguments[1]; (${untilSettled})(arguments[0]).then(done)`, END_MARKER)
  }

  const [window] = (await run('xdotool', ['search', '--onlyvisible', '--class', 'com.quorin.desktop'])).stdout.split('\n').filter(Boolean)
  await run('xdotool', ['windowfocus', '--sync', window])
  // Real key presses from the X server into the focused window. With
  // factors, the keys go to the first place only: the factors change the
  // page after the caret is there (some take the editor away).
  const keyTimes = {}
  const blocksAt = {}
  const phasesAt = {}
  const scrollsAt = {}
  for (const where of factors.length > 0 ? PLACES.slice(0, 1) : PLACES) {
    let before = await driver.executeAsync(`const done = arguments[1]; (${placeCaret})(arguments[0]).then(done)`, where)
    if (factors.includes('wholeBare')) await driver.execute('window.__noteHtml = arguments[0]', content)
    for (const name of factors) await driver.execute(`(${typingFactors[name]})()`)
    const note = await driver.execute('return window.__benchNote ?? null')
    if (note) console.log(note)
    // A factor may have put the caret elsewhere.
    if (factors.length > 0) before = await driver.execute(`return (${caretBlockText})()`)
    await driver.execute(`(${timeKeysInPage})(arguments[0])`, true)
    console.log(`typing ${KEYS} keys at the ${where}`)
    let typed = ''
    for (let i = 0; i < KEYS; i++) {
      const key = String.fromCharCode(97 + (i % 26))
      typed += key
      await run('xdotool', ['key', key])
      await waitFor('the key to be painted', () => driver.execute('return window.__keyTimes.length >= arguments[0]', i + 1), 30_000)
    }
    keyTimes[where] = await driver.execute('return window.__keyTimes')
    blocksAt[where] = await driver.execute('return document.querySelector(".quorin-editor").childElementCount')
    phasesAt[where] = await driver.execute('return window.__keyPhases')
    const dispatches = await driver.execute('return window.__dispatchTimes ?? null')
    if (dispatches) {
      const changes = dispatches.filter((d) => d.docChanged)
      console.log(`    dispatches ${dispatches.length}, changing the document ${changes.length}: median ${stats(changes.map((d) => d.sync))?.median} ms, with microtasks ${stats(changes.map((d) => d.withMicrotasks))?.median} ms`)
    }
    scrollsAt[where] = await driver.execute('return window.__scrolls')
    const after = await driver.execute(`return (${caretBlockText})()`)
    if (after !== before + typed) throw new Error(`the keys at the ${where} did not land at the caret: "${after?.slice(-60)}"`)
  }
  const keyPhases = Object.values(phasesAt).flat()
  await driver.execute('window.__frameScripts?.clear(); if (window.__dispatchTimes) window.__dispatchTimes.length = 0')
  // Not once a factor took the note away.
  const scrollGaps = !(await driver.execute('return !!document.querySelector(".quorin-editor")')) ? [] : await driver.executeAsync(`const done = arguments[2]; (${scrollFrames})(arguments[0], arguments[1]).then(done)`, 600, 300)
  const editorBlocks = await driver.execute('return document.querySelector(".quorin-editor").childElementCount')
  const frameScripts = await driver.execute('return window.__frameScripts ? [...window.__frameScripts.values()] : null')
  const scrollDispatches = await driver.execute('return window.__dispatchTimes ? window.__dispatchTimes.map((d) => d.sync) : null')
  if (scrollDispatches) console.log(`  while scrolling: ${scrollDispatches.length} dispatches, ${scrollDispatches.reduce((a, b) => a + b, 0).toFixed(0)} ms in all, median ${stats(scrollDispatches)?.median} ms`)

  // One key, then the pause and its save, watched frame by frame.
  const pauses = []
  for (let i = 0; i < PAUSES; i++) {
    await driver.execute(`window.__pause = null
      document.querySelector('.quorin-editor').addEventListener('keydown', () => requestAnimationFrame(() => setTimeout(() => {
        const start = performance.now()
        let last = start
        let longest = 0
        const tick = () => {
          const now = performance.now()
          longest = Math.max(longest, now - last)
          last = now
          if (document.querySelector('.save-badge.saved')) window.__pause = { longest, ms: now - start }
          else requestAnimationFrame(tick)
        }
        requestAnimationFrame(tick)
      })), { capture: true, once: true })`)
    await run('xdotool', ['key', String.fromCharCode(97 + (i % 26))])
    await waitFor('the save after the pause', () => driver.execute('return window.__pause !== null'), 300_000)
    pauses.push(await driver.execute('return window.__pause'))
    await waitFor('the save badge to go', () => driver.execute('return !document.querySelector(".save-badge")'), 60_000)
  }

  results = {
    engine: 'WebKitGTK (the shell)',
    factor: values.factor ?? null,
    engineEnvironment: Object.fromEntries(Object.entries(process.env).filter(([name]) => /^(WEBKIT_|LIBGL_|GALLIUM_|NO_AT_BRIDGE)/.test(name))),
    date: new Date().toISOString(),
    loadAverage: load.map((n) => Number(n.toFixed(2))),
    contentChars: content.length,
    firstOpenMs: firstOpen,
    openMs: stats(opens),
    firstScreenMs: stats(firstScreens),
    keystrokeToPaintMs: stats(Object.values(keyTimes).flat()),
    keystrokeToPaintAtMs: Object.fromEntries(Object.entries(keyTimes).map(([where, times]) => [where, stats(times)])),
    scrollFrameGapsMs: stats(scrollGaps),
    scrollMeanFrameMs: scrollGaps.length > 0 ? Number((scrollGaps.reduce((a, b) => a + b, 0) / scrollGaps.length).toFixed(1)) : null,
    scrollFrameScriptsMs: frameScripts && stats(frameScripts),
    editorBlocksAfterScrolling: editorBlocks,
    editorBlocksAt: blocksAt,
    scrollEventsWhileTypingAt: scrollsAt,
    keyPhasesAtMs: Object.fromEntries(
      Object.entries(phasesAt).map(([where, list]) => [where, Object.fromEntries(['toInput', 'toFrame', 'paint'].map((phase) => [phase, stats(list.map((p) => p[phase] ?? 0))]))]),
    ),
    keyPhasesMs: Object.fromEntries(['toInput', 'inputLayout', 'toFrame', 'layout', 'paint'].map((phase) => [phase, stats(keyPhases.map((p) => p[phase] ?? 0))])),
    pauseLongestFrameGapMs: stats(pauses.map((p) => p.longest)),
    pauseToSavedMs: stats(pauses.map((p) => p.ms)),
  }
} finally {
  await close()
  await api.close()
}
table(results)
{
  const line = (s) => (s ? `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})` : 'not measured')
  for (const [where, s] of Object.entries(results.keystrokeToPaintAtMs)) {
    const phases = results.keyPhasesAtMs[where]
    console.log(`    at the ${where}: ${line(s)}; blocks in the editor: ${results.editorBlocksAt[where]}; scroll events: ${results.scrollEventsWhileTypingAt[where]}`)
    console.log(`      medians: to input ${phases.toInput.median}, to the frame ${phases.toFrame.median}, paint ${phases.paint.median} ms (paint p95 ${phases.paint.p95} ms)`)
  }
  console.log(`  frame gaps scrolling from the top: ${line(results.scrollFrameGapsMs)}, mean ${results.scrollMeanFrameMs} ms; blocks in the editor after: ${results.editorBlocksAfterScrolling}`)
  if (results.scrollFrameScriptsMs) console.log(`    the page's frame scripts per frame: ${line(results.scrollFrameScriptsMs)}`)
}
for (const [phase, s] of Object.entries(results.keyPhasesMs)) console.log(`    ${phase}: ${s.min} / ${s.median} / ${s.p95} / ${s.max} ms`)
console.log(`  factor: ${results.factor ?? 'none'}; engine environment: ${JSON.stringify(results.engineEnvironment)}`)
if (PAUSES > 0) {
  const line = (s) => `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})`
  console.log(`  longest frame gap in one pause-and-save, min / median / p95 / max: ${line(results.pauseLongestFrameGapMs)}`)
  console.log(`  key's frame to "Saved": ${line(results.pauseToSavedMs)}`)
}
mkdirSync(out, { recursive: true })
writeFileSync(join(out, 'editor-shell.json'), JSON.stringify(results, null, 2))
