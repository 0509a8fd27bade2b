// A streamed answer grows by a few words per frame. Held in one text node,
// every frame re-shaped, laid out and painted the whole answer again, so the
// cost of a frame grew with the answer. Here each line of the text is a block
// of its own: a chunk touches only the line it lands in, and the lines above
// it are left alone. Each block keeps its line feed and the box keeps
// `white-space: pre-wrap`, so the box shows the same lines (empty ones
// included), wrapped the same way, and its text content is the answer's
// text unchanged.
//
// One line can be a whole long paragraph, and WebKit lays all of it out again
// for every word appended to it. So once the open line holds more than
// `SEAL_AFTER` characters, the rows it already wraps into on screen, all but
// the last, move into a block of their own: it breaks where the screen broke
// it, so it shows the same rows, and the open line is short again. When the
// box's width changes those breaks no longer hold, and the text is drawn
// afresh.
import type { Directive } from 'vue'

/** Characters of the open line after which its finished rows are sealed off. */
export const SEAL_AFTER = 400

/** Where the last row of a wrapped text node begins (0 when it shows as one row). */
export type LastRowStart = (node: Text) => number

interface Shown {
  text: string
  /** The text node of the last line while that line has no line feed yet. */
  open: Text | null
  /** Whether some line is split over several blocks (their breaks hold for this width only). */
  sealed: boolean
  /** The open line's length below which no sealing is tried (after a try that found one row). */
  retryAt: number
  width: number
}

const shown = new WeakMap<HTMLElement, Shown>()

function redraw(box: HTMLElement): Shown {
  box.textContent = ''
  const state: Shown = { text: '', open: null, sealed: false, retryAt: 0, width: box.clientWidth }
  shown.set(box, state)
  return state
}

function rowTop(node: Text, at: number): number {
  const range = document.createRange()
  range.setStart(node, at)
  range.setEnd(node, at + 1)
  const rects = range.getClientRects()
  return rects.length > 0 ? rects[rects.length - 1].top : Number.NaN
}

/** The first character on the same screen row as the node's last one, found by bisection. */
export const lastRowOnScreen: LastRowStart = (node) => {
  const end = node.length - 1
  const lastTop = rowTop(node, end)
  if (Number.isNaN(lastTop)) return 0
  let low = 0
  let high = end
  while (low < high) {
    const mid = (low + high) >> 1
    // A character without a box of its own (NaN) counts as before the last row.
    if (rowTop(node, mid) >= lastTop) high = mid
    else low = mid + 1
  }
  return low
}

/** Moves the open line's rows above its last into a block before it. */
function seal(state: Shown, lastRowStart: LastRowStart): void {
  const open = state.open
  if (!open || open.length <= Math.max(SEAL_AFTER, state.retryAt) || !open.parentNode) return
  const start = lastRowStart(open)
  if (start <= 0 || start >= open.length) {
    // One row (or a box not shown): measuring again at every chunk would lay it out each time.
    state.retryAt = open.length + SEAL_AFTER / 4
    return
  }
  const rows = document.createElement('div')
  rows.appendChild(document.createTextNode(open.data.slice(0, start)))
  open.parentNode.parentNode?.insertBefore(rows, open.parentNode)
  open.deleteData(0, start)
  state.sealed = true
  state.retryAt = 0
}

/** Shows `text` in `box`, appending what it adds to the text shown before. */
export function showStreamedText(box: HTMLElement, text: string, lastRowStart: LastRowStart = lastRowOnScreen): void {
  let state = shown.get(box)
  if (!state || state.text.length > text.length || !text.startsWith(state.text)) state = redraw(box)
  let added = text.slice(state.text.length)
  state.text = text
  while (added !== '') {
    if (!state.open) {
      const line = document.createElement('div')
      state.open = line.appendChild(document.createTextNode(''))
      box.appendChild(line)
    }
    const end = added.indexOf('\n')
    if (end < 0) {
      state.open.appendData(added)
      seal(state, lastRowStart)
      return
    }
    state.open.appendData(added.slice(0, end + 1))
    state.open = null
    state.retryAt = 0
    added = added.slice(end + 1)
  }
}

/** Draws the text again when the box's width changed since rows were sealed at the old one. */
function rewrapIfNeeded(box: HTMLElement): void {
  const state = shown.get(box)
  if (!state) return
  const width = box.clientWidth
  if (width === state.width) return
  state.width = width
  if (!state.sealed) return
  const text = state.text
  showStreamedText(box, '')
  showStreamedText(box, text)
}

const watchers = new WeakMap<HTMLElement, ResizeObserver>()

/** `v-streamed-text="text"`: the element shows the text as `showStreamedText` draws it. */
export const streamedText: Directive<HTMLElement, string> = {
  mounted: (el, { value }) => {
    showStreamedText(el, value)
    if (typeof ResizeObserver === 'function') {
      // Watched on the list the answer sits in, whose size holds still while
      // the answer grows: watching the growing box itself had WebKitGTK
      // deliver an observation every frame, which cost more than the
      // splitting saved.
      const watcher = new ResizeObserver(() => rewrapIfNeeded(el))
      watcher.observe(el.closest('.ai-msg')?.parentElement ?? el)
      watchers.set(el, watcher)
    }
  },
  updated: (el, { value }) => showStreamedText(el, value),
  unmounted: (el) => {
    watchers.get(el)?.disconnect()
    watchers.delete(el)
    shown.delete(el)
  },
}
