// Draws a PDF attachment into canvases of the page itself.
//
// Not in a frame: the engine's own PDF viewer is a page of another origin,
// with a renderer older than this one, that runs a PDF's scripts and, with a
// crafted font, any script at all (the shell lets no frame load). Here the
// renderer parses in a worker of the application's own, runs none of a
// document's JavaScript (this build has no scripting layer, and no form or
// XFA layer is asked for), and compiles nothing from a document's contents
// (`isEvalSupported: false`; the pages' content policy forbids it besides).
// Only pixels reach the page: no text layer, no links.
import type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist'
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url'

/** The renderer's options for every document: nothing from the document is run. */
const scriptFreeOptions = {
  isEvalSupported: false,
  enableXfa: false,
  // WebAssembly would need the content policy's 'wasm-unsafe-eval'.
  useWasm: false,
} as const

// A canvas larger than this many pixels is drawn at a lower resolution:
// the engine refuses very large canvases, and a tall page would reach them.
const maxCanvasPixels = 16_777_216
// Pages this far (in screen heights) below or above the view are drawn ahead.
const drawAhead = '100% 0px'

export interface PdfPages {
  /** Resolves with the number of pages once they are laid out; rejects when the file cannot be read as a PDF. */
  readonly ready: Promise<number>
  /** Stops drawing and lets the document and its worker go. */
  close(): void
}

// The renderer is loaded with the first preview, not with the program.
const loadRenderer = () => import('pdfjs-dist')

/**
 * Lays out one canvas per page in `sheets` (as wide as their style makes
 * them) and draws each page as it comes near the view of `scroller`.
 */
export function showPdfPages(bytes: Uint8Array, sheets: HTMLElement, scroller: HTMLElement): PdfPages {
  let closed = false
  let task: PDFDocumentLoadingTask | null = null
  let observer: IntersectionObserver | null = null

  const ready = (async () => {
    const renderer = await loadRenderer()
    if (closed) throw new Error('closed')
    renderer.GlobalWorkerOptions.workerSrc = workerUrl
    // The renderer hands its bytes over to the worker: a copy keeps the caller's.
    task = renderer.getDocument({ data: bytes.slice(), ...scriptFreeOptions })
    const doc = await task.promise
    const first = await doc.getPage(1)
    const { width, height } = first.getViewport({ scale: 1 })
    const canvases: HTMLCanvasElement[] = []
    for (let n = 1; n <= doc.numPages; n++) {
      const canvas = document.createElement('canvas')
      canvas.className = 'pdf-page'
      canvas.dataset.page = String(n)
      // The first page's shape until a page is drawn in its own.
      canvas.style.aspectRatio = `${width} / ${height}`
      canvases.push(canvas)
    }
    sheets.append(...canvases)
    observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue
          observer?.unobserve(entry.target)
          void drawPage(doc, entry.target as HTMLCanvasElement).catch((e) => {
            if (!closed) console.error('Could not draw a page of the PDF:', e)
          })
        }
      },
      { root: scroller, rootMargin: drawAhead },
    )
    for (const canvas of canvases) observer.observe(canvas)
    return doc.numPages
  })()

  return {
    ready,
    close() {
      closed = true
      observer?.disconnect()
      void task?.destroy()
    },
  }
}

async function drawPage(doc: PDFDocumentProxy, canvas: HTMLCanvasElement): Promise<void> {
  const page: PDFPageProxy = await doc.getPage(Number(canvas.dataset.page))
  const natural = page.getViewport({ scale: 1 })
  canvas.style.aspectRatio = `${natural.width} / ${natural.height}`
  const cssScale = canvas.clientWidth / natural.width
  const cssArea = natural.width * natural.height * cssScale * cssScale
  const pixelRatio = Math.min(window.devicePixelRatio || 1, Math.sqrt(maxCanvasPixels / cssArea))
  const viewport = page.getViewport({ scale: cssScale * pixelRatio })
  canvas.width = Math.floor(viewport.width)
  canvas.height = Math.floor(viewport.height)
  await page.render({ canvas, viewport }).promise
  canvas.dataset.drawn = 'true'
  page.cleanup()
}
