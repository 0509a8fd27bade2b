// What a public page may show of a note's content. Besides DOMPurify's own
// rules (no scripts, no event attributes, no javascript: addresses), these
// elements go: styles and embedded documents could restyle or frame the page,
// and form controls could pose as the program asking for something.
import DOMPurify, { type Config } from 'dompurify'

export const PUBLIC_NOTE_SANITIZE_CONFIG: Config = {
  FORBID_TAGS: ['style', 'iframe', 'object', 'embed', 'base', 'link', 'meta', 'form', 'input', 'button', 'textarea', 'select', 'option'],
}

/** The note's content HTML, cleaned for the public page. */
export function cleanPublicContent(html: string | null | undefined): string {
  return DOMPurify.sanitize(html ?? '', { ...PUBLIC_NOTE_SANITIZE_CONFIG, RETURN_TRUSTED_TYPE: false }) as string
}

/** The request path of a public note: the token is one path segment, whatever it holds. */
export function publicNotePath(token: string): string {
  return `/api/public/notes/${encodeURIComponent(token)}`
}
