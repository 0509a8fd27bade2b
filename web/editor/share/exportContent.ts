// What an export writes of a note's content: nothing active, and all the
// text the note holds, in a form no reader turns into a live link.
import { parseInertHtml, sanitizeNoteHtml } from '@/shared/noteHtml'

// Elements whose content the parser takes as plain text up to their end tag.
// Left open in stored content (another client's broken markup), they take
// in the rest of the note, and the sanitizer would drop it with them.
const RAW_TEXT = new Set(['style', 'script', 'iframe', 'noembed', 'noframes', 'xmp', 'plaintext', 'textarea', 'title'])
// Their text is code, not the note's, unless it holds markup they took in.
const CODE = new Set(['style', 'script'])
// Dropped with their content, which the parser keeps as elements.
const DROPPED_WITH_CONTENT = new Set(['noscript', 'template'])
const MARKUP = /<[A-Za-z/!]/
// Markup nested in markup taken in: deeper than this it stays text.
const MAX_DEPTH = 8

function swallows(node: Node): boolean {
  if (node.nodeType === Node.COMMENT_NODE) return MARKUP.test((node as Comment).data)
  if (node.nodeType !== Node.ELEMENT_NODE) return false
  const name = (node as Element).localName
  return RAW_TEXT.has(name) || DROPPED_WITH_CONTENT.has(name)
}

/** Nodes of `doc` holding what `html` parses to, with what it took in brought back. */
function parsedInto(doc: Document, html: string, depth: number): Node {
  if (depth > MAX_DEPTH) return doc.createTextNode(html)
  const parsed = parseInertHtml(html)
  bringBack(parsed.body, depth)
  const fragment = doc.createDocumentFragment()
  for (const node of Array.from(parsed.body.childNodes)) fragment.appendChild(doc.importNode(node, true))
  return fragment
}

/** Replaces every element or comment that took in markup by what it took in. */
function bringBack(root: Element | DocumentFragment, depth: number): void {
  const doc = root.ownerDocument!
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_COMMENT)
  const found: Node[] = []
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (swallows(node)) found.push(node)
  for (const node of found) {
    const parent = node.parentNode
    if (!parent) continue
    if (node.nodeType === Node.COMMENT_NODE) {
      parent.replaceChild(parsedInto(doc, (node as Comment).data, depth + 1), node)
      continue
    }
    const el = node as Element
    if (el.localName === 'template') {
      const content = (el as HTMLTemplateElement).content
      bringBack(content, depth + 1)
      parent.replaceChild(doc.importNode(content, true), el)
    } else if (el.localName === 'noscript') {
      // Its children were walked already: only the element goes.
      el.replaceWith(...Array.from(el.childNodes))
    } else {
      const text = el.textContent ?? ''
      if (MARKUP.test(text)) parent.replaceChild(parsedInto(doc, text, depth + 1), el)
      else if (!CODE.has(el.localName)) parent.replaceChild(doc.createTextNode(text), el)
    }
  }
}

/**
 * The content with nothing active left, and no less text than it holds: an
 * element left open that took in the rest of the note gives it back before
 * the sanitizer sees it.
 */
export function sanitizeForExport(html: string | null | undefined): string {
  if (!html) return ''
  const doc = parseInertHtml(html)
  bringBack(doc.body, 0)
  return sanitizeNoteHtml(doc.body.innerHTML)
}

// Web and mail addresses, and the program's own note paths. Anything else
// (a relative address, or an inert "&#106;avascript:" that a Markdown reader
// decodes into a script address) is written as the link's text only.
const LINKABLE = /^(?:https?:\/\/|mailto:|\/notes\/)/i

/** Sanitized content with every link whose address is not linkable reduced to its text. */
export function withLinkableAddressesOnly(html: string): string {
  const doc = parseInertHtml(html)
  for (const a of Array.from(doc.body.querySelectorAll('a[href]'))) {
    if (!LINKABLE.test(a.getAttribute('href') ?? '')) a.replaceWith(...Array.from(a.childNodes))
  }
  return doc.body.innerHTML
}
