// The document's HTML, built block by block with each top-level block's HTML
// kept. A document's blocks are immutable and a change replaces only the
// blocks it touches, so after a key in a note of a megabyte the HTML costs
// one block's serialisation and a join instead of the whole document's
// (hundreds of milliseconds on the page's thread, several times that in
// WebKitGTK). The result is the same text as serialising the document at once:
// top-level blocks carry no marks, and a container's HTML is its children's
// HTML in order.
import { DOMSerializer, Fragment, type Node as PmNode, type Schema } from '@tiptap/pm/model'
import { UNSAVED_IMAGE_MARKER } from './imageMarkup'

export interface DocumentHtml {
  /** The HTML of the whole document. */
  html(doc: PmNode): string
  /** The HTML of top-level blocks held apart from a document, in order. */
  blocks(nodes: readonly PmNode[]): string
  /**
   * Serialises blocks not yet kept until `hasTime()` says no; true once every
   * block of `doc` is kept. For idle time after a document is opened, so that
   * the first pause in typing is as cheap as the next.
   */
  prepare(doc: PmNode | readonly PmNode[], hasTime: () => boolean): boolean
}

export function createDocumentHtml(schema: Schema): DocumentHtml {
  const serializer = DOMSerializer.fromSchema(schema)
  const kept = new WeakMap<PmNode, string>()
  let container: HTMLElement | null = null

  function blockHtml(block: PmNode): string {
    let html = kept.get(block)
    if (html !== undefined) return html
    container ??= document.implementation.createHTMLDocument().createElement('div')
    container.appendChild(serializer.serializeFragment(Fragment.from(block)))
    // Pictures without a lasting address yet (still uploading) are not content.
    for (const stand of Array.from(container.querySelectorAll(`[${UNSAVED_IMAGE_MARKER}]`))) stand.remove()
    html = container.innerHTML
    container.textContent = ''
    kept.set(block, html)
    return html
  }

  return {
    html(doc) {
      const parts: string[] = []
      doc.forEach((block) => {
        parts.push(blockHtml(block))
      })
      return parts.join('')
    },

    blocks(nodes) {
      return nodes.map(blockHtml).join('')
    },

    prepare(doc, hasTime) {
      const count = Array.isArray(doc) ? doc.length : (doc as PmNode).childCount
      for (let i = 0; i < count; i++) {
        const block = Array.isArray(doc) ? doc[i] : (doc as PmNode).child(i)
        if (kept.has(block)) continue
        if (!hasTime()) return false
        blockHtml(block)
      }
      return true
    },
  }
}
