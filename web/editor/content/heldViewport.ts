// Keeps the editor of a long note holding the blocks near the view. Two
// spacers stand for the blocks held before and after the editor, sized by
// an estimate of their height from the editor's own (pixels per position),
// so that the scroll bar and scrolling feel like one document. When the
// view nears a spacer, blocks move into the editor; blocks far from it
// move out. A view landing deep inside a spacer (the scroll bar dragged)
// makes the editor hold the blocks estimated to be there. Every move keeps
// a block that stays on screen where it was, so the view does not jump.
import { Selection } from '@tiptap/pm/state'
import type { EditorView } from '@tiptap/pm/view'
import type { OpeningSlices } from './openingSlices'

export interface HeldViewport {
  /** Sets the spacers' heights after blocks moved. */
  resize(): void
  /** Looks again, in the next frame, whether blocks should move. */
  check(): void
  destroy(): void
}

/** Screens of blocks kept ready beyond each edge of the view. */
const AHEAD_SCREENS = 1.5
/** Blocks further than this many screens from the view move out of the editor. */
const FAR_SCREENS = 3
/**
 * While the view scrolls, blocks go out once they are this many screens
 * away. Each move costs the frame it is made in a transaction and a layout
 * besides the blocks it moves: blocks left behind go out in a few large
 * moves, and the rest once the view stands still, rather than a few in
 * every frame.
 */
const FAR_SCREENS_SCROLLING = 10
/** The view stands still when it has not scrolled for this long. */
const SETTLE_MS = 200
const FALLBACK_PX_PER_POS = 0.5
/** Keys that move the caret towards the note's end, or its start. */
const FORWARD_KEYS = new Set(['ArrowDown', 'ArrowRight', 'PageDown'])
const BACKWARD_KEYS = new Set(['ArrowUp', 'ArrowLeft', 'PageUp'])
/** Positions from which a document's far blocks move out even when none are held yet. */
const LONG_DOCUMENT = 30_000

function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let at = el.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY
    if (overflow === 'auto' || overflow === 'scroll') return at
  }
  return null
}

export function attachHeldViewport(view: EditorView, held: OpeningSlices, spacers: { head: HTMLElement; tail: HTMLElement }): HeldViewport {
  const scroller = scrollerOf(spacers.head)
  let pxPerPos = 0
  let frame: number | null = null
  let settle: ReturnType<typeof setTimeout> | null = null
  let lastScroll = -Infinity
  let destroyed = false

  function viewRect(): { top: number; bottom: number; height: number } {
    if (scroller) {
      const r = scroller.getBoundingClientRect()
      return { top: r.top, bottom: r.bottom, height: r.height }
    }
    return { top: 0, bottom: window.innerHeight, height: window.innerHeight }
  }

  function scrollBy(dy: number): void {
    if (dy === 0) return
    if (scroller) scroller.scrollTop += dy
    else window.scrollBy(0, dy)
  }

  function measure(): void {
    const size = view.state.doc.content.size
    const height = view.dom.getBoundingClientRect().height
    if (size > 0 && height > 0) pxPerPos = height / size
  }

  function resize(): void {
    if (destroyed) return
    if (!held.holding) {
      spacers.head.style.height = ''
      spacers.tail.style.height = ''
      return
    }
    measure()
    const { head, tail } = held.sizes()
    const ratio = pxPerPos || FALLBACK_PX_PER_POS
    spacers.head.style.height = `${Math.round(head * ratio)}px`
    spacers.tail.style.height = `${Math.round(tail * ratio)}px`
  }

  function blockDom(pos: number): HTMLElement | null {
    const dom = view.nodeDOM(pos)
    return dom instanceof HTMLElement ? dom : null
  }

  /** The position and top of the first block that reaches into the view. */
  function anchor(top: number): { pos: number; top: number } | null {
    const doc = view.state.doc
    let pos = 0
    for (let i = 0; i < doc.childCount; i++) {
      const dom = blockDom(pos)
      const r = dom?.getBoundingClientRect()
      if (r && r.bottom > top) return { pos, top: r.top }
      pos += doc.child(i).nodeSize
    }
    return null
  }

  /** Runs a move that shifts positions at the editor's start by what it returns, keeping the view still. */
  function steady(top: number, run: () => number): void {
    const before = anchor(top)
    const shift = run()
    resize()
    if (!before) return
    const dom = blockDom(before.pos + shift)
    if (dom) scrollBy(dom.getBoundingClientRect().top - before.top)
  }

  /** Moves about `size` positions of held blocks to the editor's start, keeping the view still; returns the positions added. */
  function steadyPrepend(top: number, size: number): number {
    let shift = 0
    steady(top, () => (shift = held.prependNext(size)))
    return shift
  }

  /** Counts the editor's first blocks entirely above `limit`. */
  function countAbove(limit: number): number {
    const doc = view.state.doc
    let pos = 0
    let count = 0
    for (let i = 0; i < doc.childCount - 1; i++) {
      const r = blockDom(pos)?.getBoundingClientRect()
      if (!r || r.bottom >= limit) break
      count++
      pos += doc.child(i).nodeSize
    }
    return count
  }

  function countBelow(limit: number): number {
    const doc = view.state.doc
    let end = doc.content.size
    let count = 0
    for (let i = doc.childCount - 1; i > 0; i--) {
      const start = end - doc.child(i).nodeSize
      const r = blockDom(start)?.getBoundingClientRect()
      if (!r || r.top <= limit) break
      count++
      end = start
    }
    return count
  }

  /**
   * A caret in blocks that moved out (the view scrolled far from it) goes to
   * the first block in view, so that typing lands where the user looks.
   */
  function caretToView(top: number): void {
    if (!view.hasFocus()) return
    const at = anchor(top)
    if (!at) return
    view.dispatch(view.state.tr.setSelection(Selection.near(view.state.doc.resolve(at.pos + 1))).setMeta('addToHistory', false))
  }

  /** One move at most; true when one was made (another may be due). */
  function step(): boolean {
    // A note made whole (Ctrl+A) or made long in the editor gets its far blocks moved out too.
    if ((!held.holding && view.state.doc.content.size < LONG_DOCUMENT) || view.composing) return false
    // A block being dragged stays in the editor: blocks come in as the drag
    // scrolls, none go out and the editor's blocks are not swapped.
    const dragging = !!view.dragging
    // A hidden editor (the source view shown instead) has nothing near its view.
    if (view.dom.getClientRects().length === 0) return false
    const v = viewRect()
    if (v.height <= 0) return false
    const ahead = v.height * AHEAD_SCREENS
    const ratio = pxPerPos || FALLBACK_PX_PER_POS
    const chunk = Math.max(1000, Math.round(v.height / ratio))
    const t = spacers.tail.getBoundingClientRect()
    const h = spacers.head.getBoundingClientRect()
    if (held.sizes().tail > 0) {
      if (t.top < v.top - ahead && !dragging) {
        // Deep inside the tail's spacer: hold the blocks estimated to be there.
        const index = held.tailIndexAt((v.top - t.top) / ratio)
        held.showFrom(index, chunk * 2)
        resize()
        const first = blockDom(0)
        if (first) scrollBy(first.getBoundingClientRect().top - v.top)
        return true
      }
      if (t.top < v.bottom + ahead) {
        let moved = false
        steady(v.top, () => ((moved = held.appendNext(chunk)), 0))
        return moved
      }
    }
    if (held.head.length > 0) {
      if (h.bottom > v.bottom + ahead && !dragging) {
        const index = held.headIndexAt(Math.max(0, (v.top - h.top) / ratio))
        held.showFrom(index, chunk * 2)
        resize()
        const first = blockDom(0)
        if (first) scrollBy(first.getBoundingClientRect().top - v.top)
        return true
      }
      if (h.bottom > v.top - ahead) return steadyPrepend(v.top, chunk) > 0
    }
    // A selection over blocks (all of them after Ctrl+A) keeps them in.
    if (dragging || !view.state.selection.empty) return false
    const sinceScroll = performance.now() - lastScroll
    const scrolling = sinceScroll < SETTLE_MS
    if (scrolling) settleLater(SETTLE_MS - sinceScroll)
    // While the view scrolls, blocks go out once they are very far, and
    // then all those beyond the usual distance at once.
    const far = v.height * FAR_SCREENS
    const veryFar = scrolling ? v.height * FAR_SCREENS_SCROLLING : far
    const above = countAbove(v.top - veryFar) > 0 ? countAbove(v.top - far) : 0
    const below = countBelow(v.bottom + veryFar) > 0 ? countBelow(v.bottom + far) : 0
    if (above > 0 || below > 0) {
      const caret = view.state.selection.from
      const doc = view.state.doc
      let headEnd = 0
      for (let i = 0; i < above; i++) headEnd += doc.child(i).nodeSize
      const tailStart = doc.content.size - Array.from({ length: below }, (_, i) => doc.child(doc.childCount - 1 - i).nodeSize).reduce((a, b) => a + b, 0)
      const caretGoes = caret < headEnd || caret > tailStart
      let moved = false
      if (above > 0)
        steady(v.top, () => {
          const size = held.dropHead(above)
          moved ||= size > 0
          return -size
        })
      if (below > 0) steady(v.top, () => ((moved = held.dropTail(below) || moved), 0))
      if (moved && caretGoes) caretToView(v.top)
      return moved
    }
    return false
  }

  /**
   * A key that moves the caret down or up (arrows, PageDown, PageUp) may
   * come before the frame that brings in the blocks near the view, and the
   * caret would stop at the last or first block the editor holds. The blocks
   * within reach of the key therefore come in before the key's own move.
   */
  function beforeCaretKey(event: KeyboardEvent): void {
    const forward = FORWARD_KEYS.has(event.key)
    if ((!forward && !BACKWARD_KEYS.has(event.key)) || event.defaultPrevented || event.isComposing || view.composing) return
    if (view.dom.getClientRects().length === 0) return
    const v = viewRect()
    const reach = v.height * AHEAD_SCREENS
    const chunk = Math.max(1000, Math.round(v.height / (pxPerPos || FALLBACK_PX_PER_POS)))
    // Each move is a screen or more of blocks; a few at most are needed.
    for (let moves = 0; moves < 8; moves++) {
      let caret: { top: number; bottom: number }
      try {
        caret = view.coordsAtPos(view.state.selection.head)
      } catch {
        return
      }
      const editor = view.dom.getBoundingClientRect()
      if (forward) {
        if (held.sizes().tail === 0 || editor.bottom - caret.bottom >= reach) return
        let moved = false
        steady(v.top, () => ((moved = held.appendNext(chunk)), 0))
        if (!moved) return
      } else {
        if (held.head.length === 0 || caret.top - editor.top >= reach) return
        if (steadyPrepend(v.top, chunk) === 0) return
      }
    }
  }

  /** Looks again once the view has stood still, for the far blocks kept while it scrolled. */
  function settleLater(ms: number): void {
    if (settle !== null) return
    settle = setTimeout(() => {
      settle = null
      check()
    }, ms + 1)
  }

  function onScroll(): void {
    lastScroll = performance.now()
    check()
  }

  function check(): void {
    if (destroyed || frame !== null) return
    frame = requestAnimationFrame(() => {
      frame = null
      if (destroyed || view.isDestroyed) return
      if (step()) check()
    })
  }

  view.dom.addEventListener('keydown', beforeCaretKey, true)
  const observer = typeof IntersectionObserver === 'function' ? new IntersectionObserver(check, { root: scroller, rootMargin: '100% 0px' }) : null
  observer?.observe(spacers.head)
  observer?.observe(spacers.tail)
  const scrollTarget: HTMLElement | Window = scroller ?? window
  scrollTarget.addEventListener('scroll', onScroll, { passive: true })
  resize()

  return {
    resize,
    check,
    destroy() {
      destroyed = true
      if (frame !== null) cancelAnimationFrame(frame)
      if (settle !== null) clearTimeout(settle)
      observer?.disconnect()
      scrollTarget.removeEventListener('scroll', onScroll)
      view.dom.removeEventListener('keydown', beforeCaretKey, true)
    },
  }
}
