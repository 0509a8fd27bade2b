// Opening a long note progressively. Building and drawing a note of a
// megabyte at once keeps the page busy for seconds (far longer in
// WebKitGTK), all before the first line can be typed into. A long note's
// HTML is therefore parsed into a DOM once (the browser's own parser, cheap),
// the editor starts with the blocks of the first screen, and the remaining
// top-level blocks are appended in idle slices of a few milliseconds each.
//
// While blocks remain, the document is not the note: the slices are
// transactions without history and without an `update`, and the component
// holding the editor must send nothing of it. Whatever needs the whole
// document calls `finish`, which appends the rest at once.
import { Extension } from '@tiptap/core'
import { DOMParser as PmDOMParser, Fragment, type Node as PmNode, type Schema } from '@tiptap/pm/model'
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state'
import type { EditorView } from '@tiptap/pm/view'

/** HTML shorter than this opens in one piece: it is drawn in a few tens of milliseconds. */
export const SLICED_OPENING_LENGTH = 30_000
/** Text that fills more than a screen, in characters; the first part stops there. */
const FIRST_SCREEN_CHARS = 5000
/** A screen of mostly empty blocks ends here. */
const FIRST_SCREEN_BLOCKS = 80
/**
 * Parsing per slice, at least. Every transaction also costs time that grows
 * with the document (a few milliseconds per thousand blocks: the view
 * matching its children, the plugins' decorations), so a slice parses at
 * least as long as the last one took to apply: that cost then stays under
 * half of the whole, however long the note.
 */
const SLICE_MS = 6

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

function firstScreenRuns(runs: BlockRun[]): number {
  let chars = 0
  let blocks = 0
  let i = 0
  while (i < runs.length - 1 && chars < FIRST_SCREEN_CHARS && blocks < FIRST_SCREEN_BLOCKS) {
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
  return PmDOMParser.fromSchema(schema).parseSlice(holderOf(runs)).content
}

interface OpeningState {
  /** Where the next blocks go (the end of what was appended so far), or null when nothing remains. */
  end: number | null
}

const openingKey = new PluginKey<OpeningState>('openingSlices')

export interface OpeningSlicesOptions {
  /** Called once every block is in the document (not after `cancel`). */
  onDone: () => void
  /** Runs `work` when the page has time; returns a cancel. Tests drive the slices themselves. */
  schedule?: (work: () => void) => () => void
}

export interface OpeningSlices {
  /** Registered with the editor: keeps the place of the next blocks. */
  extension: Extension
  /** Whether blocks of the opened note are still to be appended. */
  readonly pending: boolean
  /**
   * For a long text: the document of its first screen, the rest kept for
   * `start`; null for a text that opens in one piece.
   */
  prepare(schema: Schema, html: string): PmNode | null
  /** Replaces the editor's document with a long text's first screen and starts the slices; false for a short text. */
  replace(view: EditorView, html: string): boolean
  /** Starts appending what `prepare` kept. */
  start(view: EditorView): void
  /** Appends everything that remains, now. */
  finish(): void
  /** Drops what remains (another note, another text, the editor going away). */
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

export function createOpeningSlices(options: OpeningSlicesOptions): OpeningSlices {
  const schedule = options.schedule ?? whenIdle
  let rest: BlockRun[] = []
  let next = 0
  let initialEnd: number | null = null
  let view: EditorView | null = null
  let schema: Schema | null = null
  let cancelScheduled: (() => void) | null = null
  let lastApplyMs = 0

  const extension = Extension.create({
    name: 'openingSlices',
    // Ahead of the key bindings, so that Ctrl+A selects the whole note.
    priority: 1000,
    addProseMirrorPlugins: () => [
      new Plugin<OpeningState>({
        key: openingKey,
        state: {
          init: () => ({ end: initialEnd }),
          apply(tr, value) {
            const meta = tr.getMeta(openingKey) as OpeningState | undefined
            if (meta) return meta
            return value.end === null ? value : { end: tr.mapping.map(value.end, -1) }
          },
        },
        // The document ends where the slices have got to, not where the
        // note ends: a trailing paragraph added there would end up inside the note.
        filterTransaction(tr, state) {
          if (openingKey.getState(state)?.end != null || tr.getMeta(openingKey)?.end != null) tr.setMeta(TRAILING_NODE_SKIP, true)
          return true
        },
        props: {
          // Selecting or going to the whole document's end means the whole document.
          handleKeyDown(_view, event) {
            if (pending() && reachesDocumentEnd(event)) finish()
            return false
          },
        },
      }),
    ],
  })

  function pending(): boolean {
    return next < rest.length
  }

  function keep(s: Schema, html: string): PmNode | null {
    cancel()
    if (html.length < SLICED_OPENING_LENGTH) return null
    const runs = blockRuns(parseBody(html))
    if (runs.length === 0) return null
    if (runs.length < 2) return PmDOMParser.fromSchema(s).parse(holderOf(runs))
    const first = firstScreenRuns(runs)
    schema = s
    rest = runs.slice(first)
    next = 0
    return PmDOMParser.fromSchema(s).parse(holderOf(runs.slice(0, first)))
  }

  function prepare(s: Schema, html: string): PmNode | null {
    const doc = keep(s, html)
    initialEnd = pending() && doc ? doc.content.size : null
    return doc
  }

  function replace(v: EditorView, html: string): boolean {
    const doc = keep(v.state.schema, html)
    if (!doc) return false
    const tr = v.state.tr.replaceWith(0, v.state.doc.content.size, doc.content)
    tr.setMeta(openingKey, { end: pending() ? doc.content.size : null } satisfies OpeningState)
    tr.setMeta('preventUpdate', true)
    v.dispatch(tr)
    if (pending()) start(v)
    return true
  }

  function start(v: EditorView): void {
    view = v
    if (pending()) cancelScheduled = schedule(slice)
  }

  /** Appends blocks at the place the slices have got to. */
  function append(fragment: Fragment, last: boolean): void {
    const v = view
    if (!v || v.isDestroyed) return
    const { state } = v
    const at = insertionPoint(state)
    const tr = state.tr.insert(at, fragment)
    tr.setMeta(openingKey, { end: last ? null : at + fragment.size } satisfies OpeningState)
    tr.setMeta('addToHistory', false)
    tr.setMeta('preventUpdate', true)
    tr.setMeta('preventAutolink', true)
    v.dispatch(tr)
  }

  function slice(): void {
    cancelScheduled = null
    if (!pending() || !schema) return
    const began = performance.now()
    const budget = Math.max(SLICE_MS, lastApplyMs)
    const parts: Fragment[] = []
    do {
      parts.push(parseRuns(schema, [rest[next]]))
      next++
    } while (pending() && performance.now() - began < budget)
    const parsed = performance.now()
    const last = !pending()
    append(parts.reduce((all, part) => all.append(part), Fragment.empty), last)
    lastApplyMs = performance.now() - parsed
    if (last) done()
    else cancelScheduled = schedule(slice)
  }

  function finish(): void {
    if (!pending() || !schema) return
    cancelScheduled?.()
    cancelScheduled = null
    const remaining = rest.slice(next)
    next = rest.length
    append(parseRuns(schema, remaining), true)
    done()
  }

  function done(): void {
    rest = []
    next = 0
    options.onDone()
  }

  function cancel(): void {
    cancelScheduled?.()
    cancelScheduled = null
    const wasPending = pending()
    rest = []
    next = 0
    initialEnd = null
    if (wasPending && view && !view.isDestroyed) {
      view.dispatch(view.state.tr.setMeta(openingKey, { end: null } satisfies OpeningState).setMeta('preventUpdate', true))
    }
  }

  return {
    extension,
    get pending() {
      return pending()
    },
    prepare,
    replace,
    start,
    finish,
    cancel,
  }
}

/**
 * Between two top-level blocks where the appended part ended. A change that
 * wrapped the last appended blocks (into a list, a quotation) moves the
 * place inside the wrapper; the blocks go after it instead.
 */
function insertionPoint(state: EditorState): number {
  const size = state.doc.content.size
  const end = Math.min(openingKey.getState(state)?.end ?? size, size)
  const $end = state.doc.resolve(end)
  return $end.depth === 0 ? end : $end.after(1)
}

function reachesDocumentEnd(event: KeyboardEvent): boolean {
  const mod = event.ctrlKey || event.metaKey
  const key = event.key.toLowerCase()
  return mod && (key === 'a' || key === 'end')
}
