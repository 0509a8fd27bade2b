import type { Ref } from 'vue'
import type { Editor as CoreEditor } from '@tiptap/core'
import { createDocumentHtml, type DocumentHtml } from '../content/documentHtml'
import type { EditorOpening } from './useOpeningSlices'

// Serialising the whole document to HTML costs about as much as the
// document is long: well under a millisecond for a usual note, hundreds of
// milliseconds for a note of a megabyte, which no keystroke may wait for.
// A long document therefore sends its HTML when typing pauses (and at the
// latest every few seconds while it goes on), and at once when the page asks
// for it with `flushUpdate` before it saves, switches notes or goes away.
// Each top-level block's HTML is kept between emissions, so a pause costs
// the blocks typed into, not the whole document; the blocks of a freshly
// set document are serialised in idle time.
const LONG_DOCUMENT_SIZE = 30_000
const TYPING_PAUSE_MS = 300
const LONGEST_WAIT_MS = 5000
// Short: without idle callbacks (WebKitGTK) a slice runs on a timer, and a
// key that arrives meanwhile waits for it.
const IDLE_SLICE_MS = 3

// Some WebKit builds lack requestIdleCallback: a short timer stands in.
function whenIdle(run: () => void): number {
  return typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 1000 }) : window.setTimeout(run, 50)
}

function cancelIdle(handle: number): void {
  if (typeof cancelIdleCallback === 'function') cancelIdleCallback(handle)
  else clearTimeout(handle)
}

export interface DeferredHtml {
  /** The whole note's HTML: the blocks held before the editor's, the editor's, and those held after. */
  htmlOf: (e: CoreEditor) => string
  /** Serialises the blocks of a long document in idle slices until all are kept. */
  prepareHtml: () => void
  stopPreparing: () => void
  documentChanged: (e: CoreEditor) => void
  /** Sends a change still held back, so that the page saves the document as it is now. */
  flushUpdate: () => void
  /** A change is waiting to be sent. */
  holdsChange: () => boolean
  /** Whether `html` is the document's HTML as last emitted or set. */
  isShown: (e: CoreEditor, html: string) => boolean
  /** The document was set from outside to `html`, or to what it holds now when null. */
  shown: (e: CoreEditor | null) => void
  /** Drops what is still held back or being prepared. */
  drop: () => void
}

export function useDeferredHtml(editor: Readonly<Ref<CoreEditor | undefined>>, held: EditorOpening, send: (html: string) => void): DeferredHtml {
  const { opening } = held
  let sendTimer: ReturnType<typeof setTimeout> | null = null
  let waitingSince = 0
  let documentHtml: DocumentHtml | null = null
  let idleHandle: number | null = null
  /** The document's HTML as last emitted or set; null until first needed. */
  let shownHtml: string | null = null

  function htmlOf(e: CoreEditor): string {
    documentHtml ??= createDocumentHtml(e.schema)
    if (!opening.holding) return documentHtml.html(e.state.doc)
    opening.parseAll()
    return documentHtml.blocks(opening.head) + documentHtml.html(e.state.doc) + documentHtml.blocks(opening.tail)
  }

  function stopPreparing(): void {
    if (idleHandle !== null) cancelIdle(idleHandle)
    idleHandle = null
  }

  function prepareHtml(): void {
    stopPreparing()
    const e = editor.value
    if (!e || e.isDestroyed || !isLong(e)) return
    idleHandle = whenIdle(() => {
      idleHandle = null
      const current = editor.value
      if (!current || current.isDestroyed) return
      const html = (documentHtml ??= createDocumentHtml(current.schema))
      const until = performance.now() + IDLE_SLICE_MS
      const hasTime = () => performance.now() < until
      const done = html.prepare(opening.head, hasTime) && html.prepare(current.state.doc, hasTime) && html.prepare(opening.tail, hasTime)
      if (!done) prepareHtml()
    })
  }

  function sendUpdate(): void {
    if (sendTimer !== null) clearTimeout(sendTimer)
    sendTimer = null
    const e = editor.value
    if (!e || e.isDestroyed) return
    shownHtml = htmlOf(e)
    send(shownHtml)
  }

  function isLong(e: CoreEditor): boolean {
    return opening.holding || e.state.doc.content.size > LONG_DOCUMENT_SIZE
  }

  function documentChanged(e: CoreEditor): void {
    if (!isLong(e)) {
      sendUpdate()
      return
    }
    const now = Date.now()
    if (sendTimer === null) waitingSince = now
    else clearTimeout(sendTimer)
    const wait = Math.max(0, Math.min(TYPING_PAUSE_MS, waitingSince + LONGEST_WAIT_MS - now))
    sendTimer = setTimeout(sendUpdate, wait)
  }

  function flushUpdate(): void {
    // A change typed while a long note was still being parsed can only go
    // out with the whole note; without one, the page already holds the note.
    if (opening.pending && held.changedWhileOpening) opening.parseAll()
    if (sendTimer !== null) sendUpdate()
  }

  return {
    htmlOf,
    prepareHtml,
    stopPreparing,
    documentChanged,
    flushUpdate,
    holdsChange: () => sendTimer !== null,
    isShown(e, html) {
      if (shownHtml === null) shownHtml = htmlOf(e)
      return html === shownHtml
    },
    shown(e) {
      shownHtml = e ? htmlOf(e) : null
    },
    drop() {
      if (sendTimer !== null) clearTimeout(sendTimer)
      stopPreparing()
    },
  }
}
