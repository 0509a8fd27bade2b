// Note content is untrusted: the server, a restored backup or another device
// may have put anything into it. Parsing it into an element of the live
// document loads its images and fires their handlers even when the element
// is never attached, so every parse of content that is not the editor's own
// goes through an inert document, and content that the client saves or
// writes out goes through one allow list, the public page's own.
import DOMPurify, { type Config } from 'dompurify'

/** Styles and embedded documents could restyle or frame the page; form controls could pose as the program. */
export const PUBLIC_NOTE_SANITIZE_CONFIG: Config = {
  FORBID_TAGS: ['style', 'iframe', 'object', 'embed', 'base', 'link', 'meta', 'form', 'input', 'button', 'textarea', 'select', 'option'],
}

/** A document where nothing loads and no handler runs; the HTML's nodes are its body's children. */
export function parseInertHtml(html: string): Document {
  return new DOMParser().parseFromString(`<!DOCTYPE html><html><head></head><body>${html}</body></html>`, 'text/html')
}

const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml'
const SOURCE_ATTRIBUTES = new Set(['latex', 'code'])

// A separate instance, so that its hook does not reach other users of the
// library (the assistant's answers, diagrams).
let noteSanitizer: ReturnType<typeof DOMPurify> | null = null

function sanitizer(): ReturnType<typeof DOMPurify> {
  if (noteSanitizer) return noteSanitizer
  const purifier = DOMPurify(window)
  // A task item's check box is content (exports draw it); any other control is not.
  purifier.addHook('uponSanitizeElement', (node, data) => {
    if (data.tagName === 'input' && (node as Element).getAttribute?.('type') === 'checkbox') {
      for (const attr of Array.from((node as Element).attributes)) {
        if (attr.name !== 'type' && attr.name !== 'checked') (node as Element).removeAttribute(attr.name)
      }
      data.allowedTags.input = true
    } else if (data.tagName === 'input') {
      data.allowedTags.input = false
    }
  })
  // A diagram's or formula's source is text the program reads back as it was
  // written, and diagram arrows ("A-->B") look to the library like the end of
  // a comment, which matters only where the markup is read again as XML: it
  // is put back unless it could close a raw-text element when read as HTML.
  const sources = new WeakMap<Element, [string, string][]>()
  // The value is read from the element, not from the hook, which has trimmed
  // it: spaces at a source's ends are part of it.
  purifier.addHook('uponSanitizeAttribute', (node, data) => {
    if (!SOURCE_ATTRIBUTES.has(data.attrName) || node.namespaceURI !== HTML_NAMESPACE) return
    const value = node.getAttribute(data.attrName) ?? data.attrValue
    if (value.includes('</')) return
    const kept = sources.get(node) ?? []
    kept.push([data.attrName, value])
    sources.set(node, kept)
  })
  purifier.addHook('afterSanitizeAttributes', (node) => {
    const kept = sources.get(node as Element)
    if (!kept) return
    sources.delete(node as Element)
    for (const [name, value] of kept) (node as Element).setAttribute(name, value)
  })
  noteSanitizer = purifier
  return purifier
}

/** Content HTML with nothing active left: no script, event attribute, frame or javascript:/vbscript:/data: link. */
export function sanitizeNoteHtml(html: string | null | undefined): string {
  if (!html) return ''
  return sanitizer().sanitize(html, {
    ...PUBLIC_NOTE_SANITIZE_CONFIG,
    FORBID_TAGS: PUBLIC_NOTE_SANITIZE_CONFIG.FORBID_TAGS!.filter((t) => t !== 'input'),
    // The editor's own nodes keep their source in these (formulas, diagrams,
    // column widths); its links open in a new window.
    ADD_ATTR: ['latex', 'code', 'colwidth', 'target'],
    RETURN_TRUSTED_TYPE: false,
  }) as string
}

/** The public page's rule: the same list, and no form control at all. */
export function sanitizePublicNoteHtml(html: string | null | undefined): string {
  return DOMPurify.sanitize(html ?? '', { ...PUBLIC_NOTE_SANITIZE_CONFIG, RETURN_TRUSTED_TYPE: false }) as string
}
