// What a public page may show of a note's content: the shared allow list,
// with no form control at all.
import { sanitizePublicNoteHtml } from '@/shared/noteHtml'

/** The note's content HTML, cleaned for the public page. */
export function cleanPublicContent(html: string | null | undefined): string {
  return sanitizePublicNoteHtml(html)
}

/** The request path of a public note: the token is one path segment, whatever it holds. */
export function publicNotePath(token: string): string {
  return `/api/public/notes/${encodeURIComponent(token)}`
}
