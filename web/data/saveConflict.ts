// Saving a change over the version it was built on, and what happens when
// the server holds a newer one (409).
//
// The rule, per text field (title, content): a side that has not changed the
// field since the base gives way to the side that has. When both changed
// the same field to different texts, the user's text stays in the note and
// the server's note is kept whole as a new note beside it (same notebook),
// titled "<title> (conflicting copy <date time>)"; then the user's change is
// saved over the server's version, which the client has now seen. Other
// fields (the pin, ...) are the user's. A save never goes out without the
// version its change was built on; with none known, the server's copy is
// read first and treated as changed.
import type { ApiClient } from '@/core/client/apiClient'
import { errorStatus } from '@/core/client/httpError'
import { baseOf, sameAsBase, type NoteBase } from './noteBase'
import { normalizeNote, type Note, type NoteCreate } from './noteRecords'
import { UnexpectedReplyError } from './syncFailures'

const TEXT_FIELDS = ['title', 'content'] as const
const UNTITLED = 'Untitled'

/** Conflicts in a row before the save is left to a later attempt (another device saving as fast). */
const MAX_ROUNDS = 3

export function notePath(id: string): string {
  return `/api/notes/${encodeURIComponent(id)}`
}

/**
 * The note of a reply that must be this note: its id, and a title, a content
 * and a version of their types. Anything else fails the request rather than
 * become an empty note.
 */
export function checkedNoteOf(raw: unknown, id: string): Note {
  const r = raw as Record<string, unknown> | null
  const whole =
    typeof r === 'object' &&
    r !== null &&
    r.id === id &&
    typeof r.title === 'string' &&
    typeof r.content === 'string' &&
    typeof r.version === 'number' &&
    Number.isFinite(r.version) &&
    r.version > 0
  const note = whole ? normalizeNote(raw) : null
  if (!note) throw new UnexpectedReplyError()
  return note
}

function pad(n: number): string {
  return String(n).padStart(2, '0')
}

/** The title of the note that keeps the other side of a conflict. */
export function conflictCopyTitle(title: string, at: Date): string {
  const when = `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}`
  return `${title.trim() || UNTITLED} (conflicting copy ${when})`
}

export interface Resolution {
  /** The fields to send over the server's version (without `version`). */
  fields: Record<string, unknown>
  /** The note to create with the server's side, when both sides changed a text. */
  copy: NoteCreate | null
}

/** Applies the rule above to the user's fields and the server's current note. */
export function resolveAgainst(server: Note, mine: Record<string, unknown>, base: NoteBase | null, at = new Date()): Resolution {
  const fields: Record<string, unknown> = { ...mine }
  let conflict = false
  for (const field of TEXT_FIELDS) {
    const value = mine[field]
    if (typeof value !== 'string' || value === server[field]) continue
    if (base && sameAsBase(base, field, value)) {
      // Only the other side changed it: theirs stands.
      delete fields[field]
    } else if (!base || !sameAsBase(base, field, server[field])) {
      conflict = true
    }
  }
  const copy: NoteCreate | null = conflict
    ? { title: conflictCopyTitle(server.title, at), type: 'note', content: server.content, parent_id: server.parent_id, icon: server.icon }
    : null
  return { fields, copy }
}

/** Where a save stands: updated as it goes, so that a failure half-way keeps what was learnt. */
export interface SaveAttempt {
  /** The user's fields, as they are to be kept: after a resolution, over the server's texts. */
  fields: Record<string, unknown>
  base: NoteBase
}

/**
 * Sends `attempt.fields` over `attempt.base.version`, resolving conflicts by
 * the rule above. `copied` is told of each copy made, at once. Resolves with
 * the saved note; a failure rejects with the request's error, `attempt`
 * then holding the server's version once it was seen and its text kept.
 */
export async function saveOverSeen(
  api: ApiClient,
  id: string,
  attempt: SaveAttempt,
  copied: (copy: Note) => void,
): Promise<Note> {
  const path = notePath(id)
  for (let round = 0; ; round++) {
    if (attempt.base.version > 0) {
      try {
        return checkedNoteOf(await api.put(path, { ...attempt.fields, version: attempt.base.version }), id)
      } catch (e) {
        if (errorStatus(e) !== 409 || round >= MAX_ROUNDS) throw e
        console.warn('Version conflict on note', id, '— merging with the server state')
      }
    }
    const server = checkedNoteOf(await api.get(path), id)
    const { fields, copy } = resolveAgainst(server, attempt.fields, attempt.base.version > 0 ? attempt.base : null)
    if (copy) copied(await createCopy(api, copy))
    // The server's side is seen and kept: the change now builds on its version.
    const kept: Record<string, unknown> = { ...fields }
    for (const field of TEXT_FIELDS) {
      if (field in attempt.fields && !(field in fields)) kept[field] = server[field]
    }
    attempt.fields = kept
    attempt.base = baseOf(server)
  }
}

/** Creates the copy beside the note; at the top level when its notebook is refused (gone meanwhile). */
async function createCopy(api: ApiClient, copy: NoteCreate): Promise<Note> {
  let raw: unknown
  try {
    raw = await api.post('/api/notes', copy)
  } catch (e) {
    if (copy.parent_id == null || errorStatus(e) !== 400) throw e
    raw = await api.post('/api/notes', { ...copy, parent_id: null })
  }
  const made = normalizeNote(raw)
  if (!made) throw new UnexpectedReplyError()
  return made
}
