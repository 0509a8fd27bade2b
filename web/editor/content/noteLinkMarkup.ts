// A link to another note is an `a` marked with `data-note-link`; its text is
// the page sign, a space and the target's title when the link was made.
import { displayTitle } from '@/shared/noteTitle'

export const NOTE_LINK_SIGN = '📄'

/** The link's text for a target note title. */
export function noteLinkText(title: string): string {
  return `${NOTE_LINK_SIGN} ${displayTitle(title)}`
}

/** The label of a note link read back from its text. */
export function noteLinkLabel(text: string): string {
  return text.startsWith(NOTE_LINK_SIGN) ? text.slice(NOTE_LINK_SIGN.length).replace(/^\s+/, '') : text
}

export function isNoteLink(el: Element): boolean {
  return el.localName === 'a' && el.hasAttribute('data-note-link')
}

/** Id and label of a note-link element, or null for any other element. */
export function readNoteLink(el: Element): { id: string; label: string } | null {
  if (!isNoteLink(el)) return null
  return { id: el.getAttribute('data-note-id') ?? '', label: noteLinkLabel(el.textContent ?? '') }
}

/** The attributes of a note link, in the order they are written. */
export function noteLinkAttributes(id: string): Record<string, string> {
  return { 'data-note-id': id, 'data-note-link': '', href: `/notes/${id}`, class: 'note-link' }
}
