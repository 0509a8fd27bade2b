// What the editor benchmarks measure inside the page, the same way in either
// engine (the two page functions are sent as their source text, so they use
// nothing from this module), and how they sum it up.

/**
 * Clicks the sidebar row of the note titled `title` and resolves with the
 * milliseconds until the editor is editable and its last block holds
 * `marker`, plus the next frame.
 */
export async function openAndTime(title, marker) {
  const start = performance.now()
  document.querySelector(`.note-tree a.tree-row[title="${title}"]`).click()
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
  for (;;) {
    const editor = document.querySelector('.note-content .tiptap[contenteditable="true"]')
    if (editor && editor.lastElementChild?.textContent === marker) break
    await frame()
  }
  await frame()
  return performance.now() - start
}

/**
 * Clicks the sidebar row of the note titled `title` and resolves with the
 * milliseconds until its first screen is editable: the editor is there, the
 * caret goes to its start and a typed key lands in its first block, plus the
 * next frame. The key is taken back at once (the page then saves the note as
 * it was, once it has all of it); `untilSettled` waits for that.
 */
export async function openAndType(title) {
  const start = performance.now()
  document.querySelector(`.note-tree a.tree-row[title="${title}"]`).click()
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
  for (;;) {
    const dom = document.querySelector('.note-content .tiptap[contenteditable="true"]')
    const editor = dom?.editor
    if (editor && !editor.isDestroyed) {
      const before = dom.firstElementChild?.textContent ?? ''
      editor.commands.focus('start')
      document.execCommand('insertText', false, '~')
      if (dom.firstElementChild?.textContent === `~${before}`) {
        const ms = await frame().then(() => performance.now() - start)
        editor.commands.undo()
        return ms
      }
    }
    await frame()
  }
}

/** Resolves once the note opened by `openAndType` is whole and its save is over. */
export async function untilSettled(marker) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
  while (document.querySelector('.note-content .tiptap')?.lastElementChild?.textContent !== marker) await frame()
  while (!document.querySelector('.save-badge.saved')) await frame()
  while (document.querySelector('.save-badge')) await frame()
}

/**
 * Puts the caret at the end of the editor's first block and records, in
 * `window.__keyTimes`, the time from each key event reaching the editor to
 * the next frame: a callback of the next animation frame runs before its
 * paint, a task queued from it after. Timed from the first listener rather
 * than the event's time stamp, which WebKitGTK takes from the X server's
 * clock for real key presses (arrow keys came out negative).
 */
export function timeKeysInPage() {
  const dom = document.querySelector('.quorin-editor')
  const editor = dom.editor
  if (editor) {
    editor.commands.focus(editor.state.doc.firstChild.nodeSize - 1)
  } else {
    // A plain editable element in the editor's place (typingFactors.mjs).
    dom.focus()
    getSelection().collapse(dom.firstElementChild, dom.firstElementChild.childNodes.length)
  }
  window.__keyTimes = []
  window.__keyPhases = []
  dom.addEventListener(
    'keydown',
    () => {
      const start = performance.now()
      let input = null
      dom.addEventListener(
        'input',
        () => {
          const at = performance.now()
          dom.getBoundingClientRect()
          input = { toInput: at - start, inputLayout: performance.now() - at }
        },
        { capture: true, once: true },
      )
      requestAnimationFrame(() => {
        // Where the time went: until the frame starts (the key's script and
        // waiting), style and layout (forced here, so not counted twice), and
        // from there to after the frame (paint and handing it over).
        const frame = performance.now()
        dom.getBoundingClientRect()
        const laidOut = performance.now()
        setTimeout(() => {
          const end = performance.now()
          window.__keyTimes.push(end - start)
          window.__keyPhases.push({ ...input, toFrame: frame - start, layout: laidOut - frame, paint: end - laidOut })
        })
      })
    },
    true,
  )
}

const sorted = (xs) => [...xs].sort((a, b) => a - b)
const at = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.max(0, Math.ceil(xs.length * q) - 1))]

/** min / median / p95 / max of a list of times. */
export function stats(xs) {
  if (xs.length === 0) return null
  const round = (n) => Number(n.toFixed(1))
  return { n: xs.length, min: round(Math.min(...xs)), median: round(at(xs, 0.5)), p95: round(at(xs, 0.95)), max: round(Math.max(...xs)) }
}

export function table(results) {
  const line = (s) => !s ? "not measured" : `${s.min} / ${s.median} / ${s.p95} / ${s.max} ms (n ${s.n})`
  console.log(`${results.engine}, load average ${results.loadAverage.join(' ')}`)
  console.log(`  open a 1 MB note, first: ${results.firstOpenMs.toFixed(1)} ms`)
  console.log(`  open a 1 MB note, min / median / p95 / max: ${line(results.openMs)}`)
  if (results.firstScreenMs !== undefined) console.log(`  open a 1 MB note until its first screen takes a key, min / median / p95 / max: ${line(results.firstScreenMs)}`)
  console.log(`  keystroke to paint, min / median / p95 / max: ${line(results.keystrokeToPaintMs)}`)
}
