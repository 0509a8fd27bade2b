// What Markdown cannot say (an alignment, an image's size, a table without
// a header row) goes into the Markdown text as raw HTML. A raw HTML block
// ends at the first blank line and its lines are taken as they stand, so the
// element is written on one line: a line feed inside a text or an attribute
// (a code block in a table cell, a diagram's source) becomes a character
// reference, which reads back as the same line feed.

const VOID_ELEMENTS = new Set(['area', 'br', 'col', 'embed', 'hr', 'img', 'input', 'source', 'track', 'wbr'])

function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\r?\n/g, '&#10;')
}

export function escapeAttribute(value: string): string {
  return escapeText(value).replace(/"/g, '&quot;')
}

/** The node's HTML with no line feed in it. */
export function oneLineHtml(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return escapeText(node.nodeValue ?? '')
  if (node.nodeType !== Node.ELEMENT_NODE) return ''
  const el = node as Element
  const name = el.localName
  const attrs = Array.from(el.attributes, (a) => ` ${a.name}="${escapeAttribute(a.value)}"`).join('')
  if (VOID_ELEMENTS.has(name)) return `<${name}${attrs}>`
  return `<${name}${attrs}>${Array.from(el.childNodes, oneLineHtml).join('')}</${name}>`
}
