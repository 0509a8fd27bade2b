// Note content is untrusted: the server, a restored backup or another device
// may have put anything into it. Parsing it into an element of the live
// document loads its images and fires their handlers even when the element
// is never attached, so every parse of content that is not the editor's own
// goes through an inert document, and content that the client saves or
// writes out goes through one allow list, the public page's own.
import DOMPurify, { type Config } from 'dompurify'

/** Styles and embedded documents could restyle or frame the page; form controls could pose as the program. */
export const NOTE_SANITIZE_CONFIG: Config = {
  FORBID_TAGS: ['style', 'iframe', 'object', 'embed', 'base', 'link', 'meta', 'form', 'input', 'button', 'textarea', 'select', 'option'],
}

/** A document where nothing loads and no handler runs; the HTML's nodes are its body's children. */
export function parseInertHtml(html: string): Document {
  return new DOMParser().parseFromString(`<!DOCTYPE html><html><head></head><body>${html}</body></html>`, 'text/html')
}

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
  noteSanitizer = purifier
  return purifier
}

/** Content HTML with nothing active left: no script, event attribute, frame or javascript:/vbscript:/data: link. */
export function sanitizeNoteHtml(html: string | null | undefined): string {
  if (!html) return ''
  return sanitizer().sanitize(html, {
    ...NOTE_SANITIZE_CONFIG,
    FORBID_TAGS: NOTE_SANITIZE_CONFIG.FORBID_TAGS!.filter((t) => t !== 'input'),
    // The editor's own nodes keep their source in these (formulas, diagrams, column widths).
    ADD_ATTR: ['latex', 'code', 'colwidth'],
    RETURN_TRUSTED_TYPE: false,
  }) as string
}

/** The public page's rule: the same list, and no form control at all. */
export function sanitizePublicNoteHtml(html: string | null | undefined): string {
  return DOMPurify.sanitize(html ?? '', { ...NOTE_SANITIZE_CONFIG, RETURN_TRUSTED_TYPE: false }) as string
}
