// What a local change of a note was built on: the server's version and the
// title and content of that version, kept as digests (a copy kept for
// replay, or a draft after a crash, must not store a megabyte note twice).
// With it, a change sent later can tell which side changed a field since:
// the user, the other device, or both.
import type { Note } from './noteRecords'

export interface NoteBase {
  /** The server's version; 0 when none was ever seen. */
  version: number
  /** Digests of the title and content of that version; null when not known. */
  title: string | null
  content: string | null
  /**
   * Digests of texts this device sent over that version without learning
   * whether they landed (the answer was lost): a server holding one of them
   * holds this device's own text, not another writer's.
   */
  sent?: string[]
}

/** How many unconfirmed texts a base remembers: the latest ones are those a server can hold. */
const SENT_KEPT = 6

/** The field of a stored local copy that holds the base of its unsent change. */
export const UNSENT_BASE_FIELD = 'unsent_base'

/** A 53-bit string hash (cyrb53): enough to tell two texts of one note apart, cheap on a long one. */
export function textDigest(text: string): string {
  let h1 = 0xdeadbeef ^ text.length
  let h2 = 0x41c6ce57 ^ text.length
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    h1 = Math.imul(h1 ^ c, 2654435761)
    h2 = Math.imul(h2 ^ c, 1597334677)
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909)
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909)
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36) + ':' + text.length.toString(36)
}

/** The base a copy of the server's note gives: its version and texts. */
export function baseOf(note: Pick<Note, 'version' | 'title' | 'content'>): NoteBase {
  return { version: note.version, title: textDigest(note.title), content: textDigest(note.content) }
}

const digestOrNull = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null)

/** A stored base, or null when the value is not one. */
export function parseBase(raw: unknown): NoteBase | null {
  if (typeof raw !== 'object' || raw === null) return null
  const r = raw as Record<string, unknown>
  if (typeof r.version !== 'number' || !Number.isFinite(r.version) || r.version < 0) return null
  const base: NoteBase = { version: r.version, title: digestOrNull(r.title), content: digestOrNull(r.content) }
  const sent = Array.isArray(r.sent) ? r.sent.filter((d): d is string => typeof d === 'string' && d !== '').slice(-SENT_KEPT) : []
  if (sent.length > 0) base.sent = sent
  return base
}

/** The base with the texts of `fields` remembered as sent over it, answer unknown. */
export function withSent(base: NoteBase, fields: Record<string, unknown>): NoteBase {
  const digests = (['title', 'content'] as const)
    .map((f) => fields[f])
    .filter((v): v is string => typeof v === 'string')
    .map(textDigest)
  if (digests.length === 0) return base
  const sent = [...(base.sent ?? []).filter((d) => !digests.includes(d)), ...digests].slice(-SENT_KEPT)
  return { ...base, sent }
}

/** Whether the server's `text` of a field is one this device wrote: the base's own, or one it sent over it. */
export function isOwnText(base: NoteBase, field: 'title' | 'content', text: string): boolean {
  if (sameAsBase(base, field, text)) return true
  return base.sent !== undefined && base.sent.includes(textDigest(text))
}

/** The base kept with a local copy; without one, its version with unknown texts. */
export function unsentBaseOf(copy: Note): NoteBase {
  return parseBase(copy[UNSENT_BASE_FIELD]) ?? { version: copy.version, title: null, content: null }
}

/** The base of a copy the store holds: the one kept with its unsent change, else the copy's own. */
export function baseOfCopy(note: Note): NoteBase {
  return note[UNSENT_BASE_FIELD] ? unsentBaseOf(note) : baseOf(note)
}

/** Whether `text` is what the base held for the field; false when the base does not know. */
export function sameAsBase(base: NoteBase, field: 'title' | 'content', text: string): boolean {
  const digest = base[field]
  return digest !== null && digest === textDigest(text)
}
