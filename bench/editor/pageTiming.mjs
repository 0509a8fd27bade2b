// What the editor benchmarks measure inside the page, the same way in either
// engine (the two page functions are sent as their source text, so they use
// nothing from this module), and how they sum it up.

/**
 * Clicks the sidebar row of the note titled `title` and resolves with the
 * milliseconds until the editor is editable and its last block holds
 * `marker` (or, for a long note held outside the editor in part, until the
 * spacer standing for the held blocks has its height), plus the next frame.
 */
export async function openAndTime(title, marker) {
  const start = performance.now()
  document.querySelector(`.note-tree a.tree-row[title="${title}"]`).click()
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
  for (;;) {
    const editor = document.querySelector('.note-content .tiptap[contenteditable="true"]')
    const held = editor?.closest('.editor-wrap')?.querySelector(':scope > .held-blocks:last-child')
    if (editor && (editor.lastElementChild?.textContent === marker || held?.offsetHeight > 0)) break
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

/** Resolves once the note opened by `openAndType` is whole (or held outside the editor in part) and its save is over. */
export async function untilSettled(marker) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
  const held = () => document.querySelector('.editor-wrap > .held-blocks:last-child')?.offsetHeight > 0
  while (document.querySelector('.note-content .tiptap')?.lastElementChild?.textContent !== marker && !held()) await frame()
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
export function timeKeysInPage(keepCaret = false) {
  const dom = document.querySelector('.quorin-editor')
  const editor = dom.editor
  if (keepCaret) {
    // Placed by `placeCaret`.
  } else if (editor) {
    editor.commands.focus(editor.state.doc.firstChild.nodeSize - 1)
  } else {
    // A plain editable element in the editor's place (typingFactors.mjs).
    dom.focus()
    getSelection().collapse(dom.firstElementChild, dom.firstElementChild.childNodes.length)
  }
  window.__keyTimes = []
  window.__keyPhases = []
  // Scroll events while typing: a key that scrolls the page repaints all of it.
  window.__scrolls = 0
  if (!window.__scrollCounter) {
    window.__scrollCounter = () => window.__scrolls++
    document.addEventListener('scroll', window.__scrollCounter, { capture: true, passive: true })
  }
  // One listener, however often the keys are timed again.
  if (window.__keyListener) window.__keyListener.dom.removeEventListener('keydown', window.__keyListener.listener, true)
  const listener = () => {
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
  }
  window.__keyListener = { dom, listener }
  dom.addEventListener('keydown', listener, true)
}

/**
 * Puts the caret where the keys are to go: "start" (the end of the first
 * block), "middle" (the end of the first heading in view once the page is
 * scrolled to half its height) or "end" (Ctrl+End, then the note's end).
 * Resolves with the text of the block the caret is in.
 */
export async function placeCaret(where) {
  const caretBlockText = () => {
    const dom = document.querySelector('.quorin-editor')
    let node = getSelection().anchorNode
    while (node && node.parentNode !== dom) node = node.parentNode
    return node ? node.textContent : null
  }
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
  const dom = document.querySelector('.quorin-editor')
  const editor = dom.editor
  let scroller = dom.parentElement
  while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement
  scroller ??= document.scrollingElement
  if (where === 'start') {
    editor.commands.focus(editor.state.doc.firstChild.nodeSize - 1)
  } else if (where === 'end') {
    dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true, cancelable: true }))
    editor.commands.focus('end')
    editor.commands.scrollIntoView()
  } else {
    const box = () => scroller.getBoundingClientRect()
    const inView = () =>
      Array.from(dom.querySelectorAll(':scope > h2')).find((h) => {
        const r = h.getBoundingClientRect()
        return r.height > 0 && r.top >= box().top && r.bottom <= box().bottom
      })
    let heading = null
    for (let i = 0; i < 600 && !heading; i++) {
      scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2
      await frame()
      heading = inView()
    }
    if (!heading) throw new Error('no heading came into view in the middle of the note')
    const pos = editor.view.posAtDOM(heading, heading.childNodes.length)
    editor.commands.focus(pos, { scrollIntoView: false })
  }
  for (let i = 0; i < 5; i++) await frame()
  return caretBlockText()
}

/** The text of the editor's top-level block that holds the caret (the editor's or a plain editable element's). */
export function caretBlockText() {
  const dom = document.querySelector('.quorin-editor')
  let node = getSelection().anchorNode
  while (node && node.parentNode !== dom) node = node.parentNode
  return node ? node.textContent : null
}

/**
 * Scrolls the page's scroller from the top by `step` pixels a frame for
 * `frames` frames (or to its end) and resolves with the gaps between frames.
 */
export async function scrollFrames(step, frames) {
  const dom = document.querySelector('.quorin-editor')
  let scroller = dom.parentElement
  while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement
  scroller ??= document.scrollingElement
  scroller.scrollTop = 0
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
  const gaps = []
  let last = performance.now()
  for (let i = 0; i < frames; i++) {
    scroller.scrollTop += step
    await new Promise((r) => requestAnimationFrame(r))
    const now = performance.now()
    gaps.push(now - last)
    last = now
    if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) break
  }
  return gaps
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
