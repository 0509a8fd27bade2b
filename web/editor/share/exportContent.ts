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

// A whole tag inside an attribute's value: a quote left open took in markup
// up to the next quote of the note.
// It ends where the next attribute's value begins: "...<img src=".
const TAG_IN_VALUE = /<\/?[A-Za-z][^<>]*>/
const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr'])

/** Brings back markup that attributes of `el` took in: after a void element, else at the start of its content. */
function bringBackFromAttributes(el: Element, depth: number): void {
  for (const attr of Array.from(el.attributes)) {
    if (!TAG_IN_VALUE.test(attr.value) || !/=\s*$/.test(attr.value)) continue
    el.removeAttribute(attr.name)
    const taken = parsedInto(el.ownerDocument, attr.value, depth + 1)
    if (VOID.has(el.localName)) el.after(taken)
    else el.prepend(taken)
  }
}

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
  const withAttributes: Element[] = []
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (swallows(node)) found.push(node)
    else if (node.nodeType === Node.ELEMENT_NODE) withAttributes.push(node as Element)
  }
  for (const el of withAttributes) bringBackFromAttributes(el, depth)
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

const RAW_TEXT_END = (name: string) => new RegExp(`</${name}[\\s/>]`, 'i')

/**
 * A tag that the content ends inside (an attribute's quote left open, or no
 * ">"): the parser drops it together with everything after it. Gives where
 * the tag starts and where what it took in begins.
 */
function tagLeftOpen(html: string): { start: number; rest: number } | null {
  let i = 0
  while (i < html.length) {
    const lt = html.indexOf('<', i)
    if (lt < 0) return null
    if (html.startsWith('<!--', lt)) {
      const end = html.indexOf('-->', lt + 4)
      // A comment left open is brought back from the parsed document.
      if (end < 0) return null
      i = end + 3
      continue
    }
    const name = /^<\/?([A-Za-z][^\s/>]*)/.exec(html.slice(lt, lt + 64))
    if (!name) {
      i = lt + 1
      continue
    }
    // Attributes as the parser reads them: a quote opens a value only after "=".
    let at = lt + name[0].length
    for (;;) {
      while (at < html.length && /[\s/]/.test(html[at])) at++
      if (at >= html.length) return { start: lt, rest: lt + name[0].length }
      if (html[at] === '>') break
      at++
      while (at < html.length && !/[\s/>=]/.test(html[at])) at++
      while (at < html.length && /\s/.test(html[at])) at++
      if (html[at] !== '=') continue
      at++
      while (at < html.length && /\s/.test(html[at])) at++
      const quote = html[at]
      if (quote === '"' || quote === "'") {
        const end = html.indexOf(quote, at + 1)
        if (end < 0) return { start: lt, rest: at + 1 }
        at = end + 1
      } else {
        while (at < html.length && !/[\s>]/.test(html[at])) at++
      }
    }
    i = at + 1
    const tag = name[1].toLowerCase()
    if (!name[0].startsWith('</') && RAW_TEXT.has(tag)) {
      // Its text runs to its end tag; one left open is brought back from the parsed document.
      const end = RAW_TEXT_END(tag).exec(html.slice(i))
      if (!end) return null
      i += end.index + 2
    }
  }
  return null
}

/**
 * The content with nothing active left, and no less text than it holds: an
 * element or a tag left open that took in the rest of the note gives it back
 * before the sanitizer sees it.
 */
export function sanitizeForExport(html: string | null | undefined): string {
  if (!html) return ''
  let source = html
  for (let depth = 0; depth <= MAX_DEPTH; depth++) {
    const open = tagLeftOpen(source)
    if (!open) break
    source = source.slice(0, open.start) + source.slice(open.rest)
  }
  const doc = parseInertHtml(source)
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
