// Opening a long note progressively, and keeping most of it out of the
// editor. Building and drawing a note of a megabyte at once keeps the page
// busy for seconds (far longer in WebKitGTK), all before the first line can
// be typed into; and every key typed into a DOM of that size costs the
// engine's editing, style and layout over all of it. A long note's HTML is
// therefore parsed into a DOM once (the browser's own parser, cheap), the
// editor starts with the blocks of the first screen, and the remaining
// top-level blocks are parsed in idle slices into blocks held outside the
// editor. Blocks move in as the view nears them and out when it is far.
//
// While blocks are held, the editor's document is only part of the note:
// whoever sends the note's content sends head + editor + tail (the same
// text as the whole document would serialise to), and whatever needs the
// whole document in the editor calls `finish`.
import { Extension } from '@tiptap/core'
import { DOMParser as PmDOMParser, Fragment, type Node as PmNode, type Schema } from '@tiptap/pm/model'
import { Plugin, PluginKey, Selection, type Transaction } from '@tiptap/pm/state'
import type { EditorView } from '@tiptap/pm/view'
import { nextCut, NO_SAFE_CUT } from './htmlCuts'

/** How much an opening takes at a time; the editor uses `OPENING_SIZES`. */
export interface OpeningSizes {
  /** HTML shorter than this opens in one piece. */
  slicedFrom: number
  /** Text that fills more than a screen, in characters; the first part stops there. */
  firstScreenChars: number
  /** A screen of mostly empty blocks ends here. */
  firstScreenBlocks: number
  /** HTML parsed into a DOM for the first screen. */
  firstPieceChars: number
  /** HTML parsed into a DOM at a time after the first screen. */
  laterPieceChars: number
  /** Positions (about characters) moved into the editor at a time when no size is given. */
  step: number
}

export const OPENING_SIZES: OpeningSizes = {
  // Shorter HTML is drawn in a few tens of milliseconds.
  slicedFrom: 30_000,
  firstScreenChars: 5000,
  firstScreenBlocks: 80,
  // More than a screen of text, even in heavy markup.
  firstPieceChars: 16_000,
  // A few milliseconds of the browser's parser.
  laterPieceChars: 12_000,
  step: 8000,
}
/**
 * Parsing per idle slice. WebKitGTK has no idle callbacks, so slices run on
 * a timer whatever the user does: a key that arrives meanwhile waits for the
 * slice, which is therefore kept well under a frame.
 */
const SLICE_MS = 3

// Top-level elements the parser turns into top-level blocks of their own,
// whatever is beside them: a cut between two of them parses exactly as the
// whole does. Inline content beside anything merges into one paragraph, and
// neighbouring bare list items into one list, so no cut is made next to those.
const SELF_CONTAINED = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'PRE', 'BLOCKQUOTE', 'TABLE', 'HR', 'DIV'])

const TRAILING_NODE_SKIP = 'skipTrailingNode'

/** The remaining top-level DOM nodes of an opening, in runs that are parsed without being cut. */
export type BlockRun = ChildNode[]

function selfContained(node: ChildNode): boolean {
  return node.nodeType === 1 && SELF_CONTAINED.has((node as Element).tagName)
}

function ignorable(node: ChildNode): boolean {
  return (node.nodeType === 3 && !/[^ \t\r\n\f]/.test(node.nodeValue ?? '')) || node.nodeType === 8
}

/** Groups the top-level nodes into runs that may be parsed apart from each other. */
export function blockRuns(body: HTMLElement): BlockRun[] {
  const runs: BlockRun[] = []
  let current: BlockRun = []
  let lastSignificant: ChildNode | null = null
  for (const node of Array.from(body.childNodes)) {
    if (ignorable(node)) {
      current.push(node)
      continue
    }
    if (lastSignificant && selfContained(lastSignificant) && selfContained(node) && current.length > 0) {
      runs.push(current)
      current = []
    }
    current.push(node)
    lastSignificant = node
  }
  if (current.length > 0) runs.push(current)
  return runs
}

function firstScreenRuns(runs: BlockRun[], sizes: OpeningSizes): number {
  let chars = 0
  let blocks = 0
  let i = 0
  while (i < runs.length - 1 && chars < sizes.firstScreenChars && blocks < sizes.firstScreenBlocks) {
    for (const node of runs[i]) chars += node.textContent?.length ?? 0
    blocks += runs[i].length
    i++
  }
  return Math.max(1, i)
}

// The editor drops line-break-only text nodes from HTML it is given before
// parsing it. Doing that to a whole megabyte costs more than the browser's
// parse of it, so it is done to each run as it is parsed; the result is the same.
const FORMATTING_WHITESPACE = /^(\n\s\s|\n)$/

function dropFormattingWhitespace(node: Node): void {
  const children = node.childNodes
  for (let i = children.length - 1; i >= 0; i--) {
    const child = children[i]
    if (child.nodeType === 3 && child.nodeValue && FORMATTING_WHITESPACE.test(child.nodeValue)) node.removeChild(child)
    else if (child.nodeType === 1) dropFormattingWhitespace(child)
  }
}

/** The runs' nodes in one element, ready for the editor's parser. */
function holderOf(runs: BlockRun[]): HTMLElement {
  const holder = (runs[0][0].ownerDocument ?? document).createElement('div')
  for (const run of runs) for (const node of run) holder.appendChild(node)
  dropFormattingWhitespace(holder)
  return holder
}

function parseBody(html: string): HTMLElement {
  // Wrapped so that leading and trailing whitespace stays, as the editor does.
  return new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html').body
}

/** The top-level blocks of `runs`, parsed as they would be within the whole document. */
function parseRuns(schema: Schema, runs: BlockRun[]): Fragment {
  if (runs.length === 0) return Fragment.empty
  return PmDOMParser.fromSchema(schema).parse(holderOf(runs)).content
}

const heldKey = new PluginKey('heldBlocks')

export interface OpeningSlicesOptions {
  /** Called once every block of the opened note is parsed (not after `cancel`). */
  onDone: () => void
  /** Called after blocks moved between the editor and the parts held outside it. */
  onMoved?: () => void
  /** Runs `work` when the page has time; returns a cancel. Tests drive the slices themselves. */
  schedule?: (work: () => void) => () => void
  /** Smaller sizes let tests take every road with short notes. */
  sizes?: OpeningSizes
}

export interface HeldSizes {
  /** Positions held before the editor's first block. */
  head: number
  /** Positions held after its last block; an estimate while blocks are still unparsed. */
  tail: number
}

export interface OpeningSlices {
  /** Registered with the editor: the keys that need the whole note, and no trailing paragraph while blocks are held after it. */
  extension: Extension
  /** Whether blocks of the opened note are still to be parsed. */
  readonly pending: boolean
  /** Whether any block of the note is outside the editor. */
  readonly holding: boolean
  /** The parsed blocks before the editor's first, in order. */
  readonly head: readonly PmNode[]
  /** The parsed blocks after the editor's last, in order; unparsed ones follow them while `pending`. */
  readonly tail: readonly PmNode[]
  sizes(): HeldSizes
  /**
   * For a long text: the document of its first screen, the rest held for
   * `start`; null for a text that opens in one piece.
   */
  prepare(schema: Schema, html: string): PmNode | null
  /** Replaces the editor's document with a long text's first screen and starts parsing the rest; false for a short text. */
  replace(view: EditorView, html: string): boolean
  /** Takes the editor's view (blocks may move in and out of it from now on) and starts parsing what `prepare` held, in idle slices. */
  start(view: EditorView): void
  /** Parses every block still unparsed, now, without drawing any. */
  parseAll(): void
  /** Moves every held block into the editor. */
  finish(): void
  /** Moves about `size` positions of blocks from the tail to the editor's end; false when none are held. */
  appendNext(size?: number): boolean
  /** Moves about `size` positions of blocks from the head to the editor's start; returns the positions added there. */
  prependNext(size?: number): number
  /** Moves the editor's first `count` blocks into the head (one stays); returns the positions taken from its start. */
  dropHead(count: number): number
  /** Moves the editor's last `count` blocks into the tail (one stays); false when none moved. */
  dropTail(count: number): boolean
  /** Makes the editor hold the blocks from the note's `index`-th on, about `size` positions; the rest is held. */
  showFrom(index: number, size?: number): void
  /** Makes the editor hold the note's last blocks, about `size` positions. */
  showEnd(size?: number): void
  /** The note's index of the head block `pos` positions into the head. */
  headIndexAt(pos: number): number
  /** The note's index of the tail block about `pos` positions into the tail. */
  tailIndexAt(pos: number): number
  /** Drops what is held (another note, another text, the editor going away). */
  cancel(): void
}

// Some WebKit builds lack requestIdleCallback: a short timer stands in.
function whenIdle(work: () => void): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(work, { timeout: 200 })
    return () => cancelIdleCallback(handle)
  }
  const handle = setTimeout(work, 16)
  return () => clearTimeout(handle)
}

const sizeOf = (nodes: readonly PmNode[]) => nodes.reduce((sum, n) => sum + n.nodeSize, 0)

function childrenOf(doc: PmNode): PmNode[] {
  const nodes: PmNode[] = []
  doc.forEach((n) => {
    nodes.push(n)
  })
  return nodes
}

function htmlLength(run: BlockRun): number {
  let n = 0
  for (const node of run) n += node.nodeType === 1 ? (node as Element).outerHTML.length : (node.nodeValue?.length ?? 0)
  return n
}

/** What of an opened note is not parsed into blocks yet: runs already in a DOM, then HTML not yet in one. */
interface UnparsedRest {
  readonly pending: boolean
  /** The schema of the note being opened; null before the first long one. */
  readonly schema: Schema | null
  /**
   * For a long text: the document of its first screen, the rest kept here
   * for `step`; null for a text that opens in one piece.
   */
  keep(schema: Schema, html: string): PmNode | null
  /** Parses the next run into its blocks, or the next piece of HTML into runs (no blocks yet). */
  step(): Fragment
  /** The estimated positions of what is still unparsed. */
  unparsedSize(): number
  /** About how many top-level blocks are still unparsed. */
  runsLeft(): number
  /** Forgets what was left to parse. */
  dropUnparsed(): void
}

function createUnparsedRest(sizes: OpeningSizes): UnparsedRest {
  let runs: BlockRun[] = []
  let next = 0
  /**
   * The unparsed part's positions are estimated from its share of the HTML
   * and the first screen's positions per character of HTML: reading the
   * runs' text for a closer figure would walk the whole megabyte before the
   * first screen.
   */
  /** The note's HTML while some of it is not yet parsed into a DOM, from `restAt` on. */
  let rest = ''
  let restAt = 0
  /** The HTML length and count of the runs last parsed into a DOM. */
  let runsHtml = 0
  let runCount = 0
  /** From the first screen: editor positions and top-level runs per character of HTML. */
  let positionsPerChar = 0
  let runsPerChar = 0
  let schema: Schema | null = null

  const pending = () => next < runs.length || restAt < rest.length

  function dropUnparsed(): void {
    runs = []
    next = 0
    rest = ''
    restAt = 0
    runsHtml = 0
    runCount = 0
  }

  function keep(s: Schema, html: string): PmNode | null {
    dropUnparsed()
    if (html.length < sizes.slicedFrom) return null
    let cut = nextCut(html, 0, sizes.firstPieceChars)
    if (cut === NO_SAFE_CUT) cut = html.length
    const all = blockRuns(parseBody(cut < html.length ? html.slice(0, cut) : html))
    if (all.length === 0) return null
    if (all.length < 2 && cut === html.length) return PmDOMParser.fromSchema(s).parse(holderOf(all))
    // The first piece may go whole into the first screen when more follows it.
    const first = cut < html.length ? Math.min(all.length, firstScreenRuns(all.concat([[]]), sizes)) : firstScreenRuns(all, sizes)
    schema = s
    const firstHtml = all.slice(0, first).reduce((sum, run) => sum + htmlLength(run), 0)
    const doc = PmDOMParser.fromSchema(s).parse(holderOf(all.slice(0, first)))
    runs = all.slice(first)
    rest = html
    restAt = cut
    positionsPerChar = doc.content.size / Math.max(1, firstHtml)
    runsPerChar = all.length / Math.max(1, cut)
    runsHtml = Math.max(0, cut - firstHtml)
    runCount = runs.length
    return doc
  }

  /** Parses the next piece of the HTML not yet in a DOM into runs; false when none is left. */
  function parseNextPiece(): boolean {
    if (restAt >= rest.length) return false
    let cut = nextCut(rest, restAt, sizes.laterPieceChars)
    if (cut === NO_SAFE_CUT) cut = rest.length
    const piece = blockRuns(parseBody(rest.slice(restAt, cut)))
    runs = runs.slice(next).concat(piece)
    next = 0
    runsHtml = cut - restAt
    runCount = piece.length
    restAt = cut
    if (restAt >= rest.length) {
      rest = ''
      restAt = 0
    }
    return true
  }

  function step(): Fragment {
    if (!schema || !pending()) return Fragment.empty
    if (next >= runs.length) {
      parseNextPiece()
      return Fragment.empty
    }
    return parseRuns(schema, [runs[next++]])
  }

  /** The estimated HTML length of what is still unparsed. */
  function unparsedChars(): number {
    const runsLeft = runCount > 0 ? (runsHtml * (runs.length - next)) / runCount : 0
    return runsLeft + Math.max(0, rest.length - restAt)
  }

  return {
    get pending() {
      return pending()
    },
    get schema() {
      return schema
    },
    keep,
    step,
    unparsedSize: () => unparsedChars() * positionsPerChar,
    runsLeft: () => runs.length - next + Math.round(Math.max(0, rest.length - restAt) * runsPerChar),
    dropUnparsed,
  }
}

/** What the held-blocks plugin asks of the opening it belongs to. */
interface HeldBlocksHost {
  tailHeld(): boolean
  holding(): boolean
  finish(): void
  showFrom(index: number): void
  showEnd(): void
}

function heldBlocksExtension(host: HeldBlocksHost): Extension {
  return Extension.create({
    name: 'openingSlices',
    // Ahead of the key bindings, so that Ctrl+A selects the whole note.
    priority: 1000,
    addProseMirrorPlugins: () => [
      new Plugin({
        key: heldKey,
        // The editor's document ends where the held tail begins: a trailing
        // paragraph added there would end up inside the note.
        filterTransaction(tr) {
          if (host.tailHeld()) tr.setMeta(TRAILING_NODE_SKIP, true)
          return true
        },
        props: {
          handleKeyDown(v, event) {
            if (!host.holding()) return false
            const mod = event.ctrlKey || event.metaKey
            const key = event.key.toLowerCase()
            if (!mod || (key !== 'a' && key !== 'end' && key !== 'home')) return false
            if (key === 'a' || event.shiftKey) {
              // Selecting to an end of the note, or all of it, means the whole note.
              host.finish()
              return false
            }
            if (key === 'end') host.showEnd()
            else host.showFrom(0)
            const tr = v.state.tr.setSelection(key === 'end' ? Selection.atEnd(v.state.doc) : Selection.atStart(v.state.doc))
            v.dispatch(tr.scrollIntoView())
            return true
          },
        },
      }),
    ],
  })
}

/**
 * A long note is opened with the blocks of its first screen in the editor;
 * the rest are parsed in idle slices into blocks held outside it, and moved
 * in and out as the view nears them, so that the editor's DOM (whose size
 * every key's editing, style and layout pay for) stays a few screens long.
 * The note is always the head, the editor's blocks and the tail, in that order.
 */
export function createOpeningSlices(options: OpeningSlicesOptions): OpeningSlices {
  const schedule = options.schedule ?? whenIdle
  const sizes = options.sizes ?? OPENING_SIZES
  const unparsed = createUnparsedRest(sizes)
  let head: PmNode[] = []
  let tail: PmNode[] = []
  let headSize = 0
  let tailSize = 0
  let view: EditorView | null = null
  let cancelScheduled: (() => void) | null = null

  const pending = () => unparsed.pending
  const tailHeld = () => tail.length > 0 || pending()
  const holding = () => head.length > 0 || tailHeld()
  const extension = heldBlocksExtension({ tailHeld, holding, finish: () => finish(), showFrom: (i) => showFrom(i), showEnd: () => showEnd() })

  /** Forgets what was left to parse and stops the slices. */
  function dropUnparsed(): void {
    cancelScheduled?.()
    cancelScheduled = null
    unparsed.dropUnparsed()
  }

  function reset(): void {
    dropUnparsed()
    head = []
    tail = []
    headSize = 0
    tailSize = 0
  }

  function keep(s: Schema, html: string): PmNode | null {
    reset()
    return unparsed.keep(s, html)
  }

  const unparsedSize = () => unparsed.unparsedSize()

  function prepare(s: Schema, html: string): PmNode | null {
    return keep(s, html)
  }

  function replace(v: EditorView, html: string): boolean {
    const doc = keep(v.state.schema, html)
    if (!doc) return false
    const tr = v.state.tr.replaceWith(0, v.state.doc.content.size, doc.content)
    tr.setMeta('preventUpdate', true)
    if (pending()) tr.setMeta(TRAILING_NODE_SKIP, true)
    v.dispatch(tr)
    start(v)
    options.onMoved?.()
    return true
  }

  function start(v: EditorView): void {
    view = v
    if (pending()) cancelScheduled = schedule(slice)
  }

  /** Parses runs into the tail until `enough` says stop. */
  function parseRunsWhile(enough: () => boolean): void {
    if (!unparsed.schema) return
    while (pending() && !enough()) {
      unparsed.step().forEach((n) => {
        tail.push(n)
        tailSize += n.nodeSize
      })
    }
    if (!pending()) {
      dropUnparsed()
      options.onDone()
    }
  }

  function slice(): void {
    cancelScheduled = null
    if (!pending()) return
    const until = performance.now() + SLICE_MS
    parseRunsWhile(() => performance.now() >= until)
    if (pending()) cancelScheduled = schedule(slice)
  }

  function parseAll(): void {
    if (pending()) parseRunsWhile(() => false)
  }

  function live(): EditorView | null {
    return view && !view.isDestroyed ? view : null
  }

  function move(v: EditorView, tr: Transaction): void {
    tr.setMeta('addToHistory', false)
    tr.setMeta('preventUpdate', true)
    tr.setMeta('preventAutolink', true)
    tr.setMeta(TRAILING_NODE_SKIP, true)
    v.dispatch(tr)
    options.onMoved?.()
  }

  function finish(): void {
    const v = live()
    parseAll()
    if (!v || (head.length === 0 && tail.length === 0)) return
    const tr = v.state.tr
    tr.insert(tr.doc.content.size, Fragment.fromArray(tail))
    tr.insert(0, Fragment.fromArray(head))
    head = []
    tail = []
    headSize = 0
    tailSize = 0
    move(v, tr)
  }

  function appendNext(size = sizes.step): boolean {
    const v = live()
    if (!v || !tailHeld()) return false
    let taken = 0
    let count = 0
    while (taken < size) {
      if (count >= tail.length) {
        parseRunsWhile(() => count < tail.length)
        if (count >= tail.length) break
      }
      taken += tail[count].nodeSize
      count++
    }
    const moved = tail.splice(0, count)
    tailSize -= taken
    move(v, v.state.tr.insert(v.state.doc.content.size, Fragment.fromArray(moved)))
    return true
  }

  function prependNext(size = sizes.step): number {
    const v = live()
    if (!v || head.length === 0) return 0
    let taken = 0
    let from = head.length
    while (from > 0 && taken < size) taken += head[--from].nodeSize
    const moved = head.splice(from)
    headSize -= taken
    move(v, v.state.tr.insert(0, Fragment.fromArray(moved)))
    return taken
  }

  function dropHead(count: number): number {
    const v = live()
    const doc = v?.state.doc
    if (!v || !doc) return 0
    count = Math.min(count, doc.childCount - 1)
    if (count <= 0) return 0
    let size = 0
    for (let i = 0; i < count; i++) {
      head.push(doc.child(i))
      size += doc.child(i).nodeSize
    }
    headSize += size
    move(v, v.state.tr.delete(0, size))
    return size
  }

  function dropTail(count: number): boolean {
    const v = live()
    const doc = v?.state.doc
    if (!v || !doc) return false
    count = Math.min(count, doc.childCount - 1)
    if (count <= 0) return false
    const moved: PmNode[] = []
    for (let i = doc.childCount - count; i < doc.childCount; i++) moved.push(doc.child(i))
    const size = sizeOf(moved)
    tail = moved.concat(tail)
    tailSize += size
    move(v, v.state.tr.delete(doc.content.size - size, doc.content.size))
    return true
  }

  /** Makes the editor hold `all[from, to)`, all being the whole note's parsed blocks. */
  function show(v: EditorView, all: PmNode[], from: number, size: number): void {
    let to = from
    let taken = 0
    while (to < all.length && (to === from || taken < size)) taken += all[to++].nodeSize
    head = all.slice(0, from)
    tail = all.slice(to)
    headSize = sizeOf(head)
    tailSize = sizeOf(tail)
    const tr = v.state.tr.replaceWith(0, v.state.doc.content.size, Fragment.fromArray(all.slice(from, to)))
    tr.setSelection(Selection.atStart(tr.doc))
    move(v, tr)
  }

  function showFrom(index: number, size = sizes.step): void {
    const v = live()
    if (!v) return
    const shown = childrenOf(v.state.doc)
    parseRunsWhile(() => head.length + shown.length + tail.length > index + 1)
    const all = head.concat(shown, tail)
    show(v, all, Math.max(0, Math.min(index, all.length - 1)), size)
  }

  function showEnd(size = sizes.step): void {
    const v = live()
    if (!v) return
    parseAll()
    const all = head.concat(childrenOf(v.state.doc), tail)
    let from = all.length
    let taken = 0
    while (from > 0 && taken < size) taken += all[--from].nodeSize
    show(v, all, from, Infinity)
  }

  function headIndexAt(pos: number): number {
    let sum = 0
    for (let i = 0; i < head.length; i++) {
      sum += head[i].nodeSize
      if (sum > pos) return i
    }
    return Math.max(0, head.length - 1)
  }

  function tailIndexAt(pos: number): number {
    const shown = view && !view.isDestroyed ? view.state.doc.childCount : 0
    const base = head.length + shown
    let sum = 0
    for (let i = 0; i < tail.length; i++) {
      sum += tail[i].nodeSize
      if (sum > pos) return base + i
    }
    // Into the runs not parsed yet (about a block each): the estimate of their share says which.
    const left = unparsed.runsLeft()
    if (left === 0) return base + Math.max(0, tail.length - 1)
    const perRun = unparsedSize() / left
    return base + tail.length + Math.min(left - 1, Math.floor((pos - sum) / Math.max(1, perRun)))
  }

  function cancel(): void {
    reset()
  }

  return {
    extension,
    get pending() {
      return pending()
    },
    get holding() {
      return holding()
    },
    get head() {
      return head
    },
    get tail() {
      return tail
    },
    sizes: () => ({ head: headSize, tail: tailSize + unparsedSize() }),
    prepare,
    replace,
    start,
    parseAll,
    finish,
    appendNext,
    prependNext,
    dropHead,
    dropTail,
    showFrom,
    showEnd,
    headIndexAt,
    tailIndexAt,
    cancel,
  }
}
