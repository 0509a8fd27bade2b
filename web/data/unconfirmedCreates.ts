// A create whose answer was lost (time-out, connection cut, a 5xx, a reply
// that is not a note) may still have made the note on the server. Sending it
// again would make a second one, so the request is remembered, and before the
// create is repeated the server's list is searched for a note made from it:
// the same five fields, made after the newest note the client knew when it
// sent (the server's own clock on both sides), and not yet claimed by
// another local note.
import { isTempId, type Note, type NoteCreate, type NoteType } from './noteRecords'

export interface UnconfirmedCreate {
  title: string
  content: string
  parent_id: string | null
  type: NoteType
  icon: string | null
  /** `created_at` of the newest server note known when it was sent, or null. */
  after: string | null
}

export function unconfirmedCreate(sent: NoteCreate, known: readonly Note[]): UnconfirmedCreate {
  let after: string | null = null
  let newest = -Infinity
  for (const note of known) {
    if (isTempId(note.id)) continue
    const t = Date.parse(note.created_at)
    if (t > newest) {
      newest = t
      after = note.created_at
    }
  }
  return {
    title: sent.title,
    content: sent.content ?? '',
    parent_id: sent.parent_id ?? null,
    type: sent.type,
    icon: sent.icon ?? null,
    after,
  }
}

export function parseUnconfirmedCreate(raw: unknown): UnconfirmedCreate | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null
  const r = raw as Partial<UnconfirmedCreate>
  if (typeof r.title !== 'string' || (r.type !== 'note' && r.type !== 'folder')) return null
  return {
    title: r.title,
    content: typeof r.content === 'string' ? r.content : '',
    parent_id: typeof r.parent_id === 'string' ? r.parent_id : null,
    type: r.type,
    icon: typeof r.icon === 'string' ? r.icon : null,
    after: typeof r.after === 'string' ? r.after : null,
  }
}

/**
 * The server note that the lost create made, if any: the earliest match.
 * `resolveId` turns a temporary parent id into the server id it has since
 * received; `claimed` holds server ids that other local notes already stand for.
 */
export function findCreatedCopy(
  sent: UnconfirmedCreate,
  serverNotes: readonly Note[],
  resolveId: (id: string) => string,
  claimed: ReadonlySet<string>,
): Note | null {
  const parent = sent.parent_id === null ? null : resolveId(sent.parent_id)
  const after = sent.after === null ? -Infinity : Date.parse(sent.after)
  let found: Note | null = null
  for (const note of serverNotes) {
    if (claimed.has(note.id)) continue
    if (note.type !== sent.type || note.title !== sent.title || note.content !== sent.content) continue
    if (note.parent_id !== parent || note.icon !== sent.icon) continue
    const made = Date.parse(note.created_at)
    if (!(made > after)) continue
    if (!found || made < Date.parse(found.created_at)) found = note
  }
  return found
}
