// Saving a change over the version it was built on, and what happens when
// the server holds a newer one (409).
//
// A 409 means another writer only where the server holds a text this
// device did not write: a server text that is the base's own, or one this
// device sent over that base and never heard back about (a lost answer),
// is this device's, and the change simply goes out over the server's
// version. Where another writer did change a field, per text field (title,
// content):
// - a side that has not changed the field since the base gives way to the
//   side that has;
// - when both changed the content and this device still holds the base's
//   whole text, the two are merged block by block (paragraphs, lists,
//   ...): each side's changed blocks stand;
// - otherwise (both changed the same block, or the title) the user's text
//   stays in the note and the server's note is kept as a note beside it
//   (same notebook), titled "<title> (conflicting copy <date time>)": one
//   copy per note while the other writer goes on, its text the newest of
//   theirs (see conflictCopies.ts).
// Then the change is saved over the server's version, which the client has
// now seen. Other fields (the pin, ...) are the user's. A save never goes
// out without the version its change was built on; with none known, the
// server's copy is read first and treated as changed.
import type { ApiClient } from '@/core/client/apiClient'
import { errorStatus } from '@/core/client/httpError'
import { mergeBlocks } from './blockMerge'
import { baseOf, isOwnText, sameAsBase, withSent, type NoteBase } from './noteBase'
import { normalizeNote, type Note, type NoteCreate } from './noteRecords'
import { UnexpectedReplyError } from './syncFailures'

const TEXT_FIELDS = ['title', 'content'] as const
const UNTITLED = 'Untitled'

/** Conflicts in a row before the save is left to a later attempt (another device saving as fast). */
const MAX_ROUNDS = 3

/** The whole texts of a version this device holds, to merge against. */
export interface VersionTexts {
  version: number
  title: string
  content: string
}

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

/**
 * Applies the rule above to the user's fields and the server's current note;
 * `texts`, the whole texts of the base's version when this device holds them.
 */
export function resolveAgainst(
  server: Note,
  mine: Record<string, unknown>,
  base: NoteBase | null,
  at = new Date(),
  texts: VersionTexts | null = null,
): Resolution {
  const fields: Record<string, unknown> = { ...mine }
  let conflict = false
  for (const field of TEXT_FIELDS) {
    const value = mine[field]
    if (typeof value !== 'string' || value === server[field]) continue
    if (base && sameAsBase(base, field, value)) {
      // Only the other side changed it: theirs stands.
      delete fields[field]
      continue
    }
    // The server holds this device's own text: no other writer here.
    if (base && isOwnText(base, field, server[field])) continue
    const baseText = base && texts && texts.version === base.version && sameAsBase(base, field, texts[field]) ? texts[field] : null
    const merged = field === 'content' && baseText !== null ? mergeBlocks(baseText, value, server.content) : null
    if (merged !== null) fields[field] = merged
    else conflict = true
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

/** What a save asks of its caller when the server holds another writer's version. */
export interface ConflictSide {
  /** Keeps the other side's text as a note beside the note (at most one per note). */
  keepCopy(copy: NoteCreate): Promise<void>
  /** The whole texts of a version of the note that this device holds, if any. */
  textsOf?(version: number): VersionTexts | null
  /** The server's copy of the note was read. */
  seen?(note: Note): void
}

/** A save's answer must hold what was sent: a server answering with other text has not saved it. */
function checkedAnswer(raw: unknown, id: string, sent: Record<string, unknown>): Note {
  const note = checkedNoteOf(raw, id)
  for (const field of TEXT_FIELDS) {
    if (typeof sent[field] === 'string' && sent[field] !== note[field]) throw new UnexpectedReplyError()
  }
  return note
}

/**
 * Sends `attempt.fields` over `attempt.base.version`, resolving conflicts by
 * the rule above. Resolves with the saved note; a failure rejects with the
 * request's error, `attempt` then holding the server's version once it was
 * seen and its text kept, and the texts sent without an answer.
 */
export async function saveOverSeen(api: ApiClient, id: string, attempt: SaveAttempt, side: ConflictSide): Promise<Note> {
  const path = notePath(id)
  for (let round = 0; ; round++) {
    if (attempt.base.version > 0) {
      try {
        const fields = attempt.fields
        return checkedAnswer(await api.put(path, { ...fields, version: attempt.base.version }), id, fields)
      } catch (e) {
        if (errorStatus(e) !== 409 || round >= MAX_ROUNDS) {
          // The server may have taken it: if it holds these texts later, they are ours.
          if (errorStatus(e) !== 409) attempt.base = withSent(attempt.base, attempt.fields)
          throw e
        }
        console.warn('Version conflict on note', id, '— merging with the server state')
      }
    }
    const server = checkedNoteOf(await api.get(path), id)
    const known = attempt.base.version > 0 ? attempt.base : null
    // The base's texts are asked for before the server's copy is told, which replaces them.
    const texts = known ? (side.textsOf?.(known.version) ?? null) : null
    side.seen?.(server)
    const { fields, copy } = resolveAgainst(server, attempt.fields, known, new Date(), texts)
    if (copy) await side.keepCopy(copy)
    // The server's side is seen and kept: the change now builds on its version.
    const kept: Record<string, unknown> = { ...fields }
    for (const field of TEXT_FIELDS) {
      if (field in attempt.fields && !(field in fields)) kept[field] = server[field]
    }
    attempt.fields = kept
    attempt.base = baseOf(server)
  }
}

/**
 * A save whose answer held more than was sent: the server merged another
 * writer's blocks into it. The sender's screen still shows what it sent,
 * and its next change is built on that text, over the version it had before.
 */
export interface MergedSave {
  /** The version the sender's text was built on when it sent. */
  over: number
  /** The texts it sent. */
  sent: { title?: string; content?: string }
  /** The server's answer: the merged note. */
  result: Note
}

/**
 * The next change of a sender whose last save came back merged, built on the
 * merged version: each field's new typing put over the merged text (block by
 * block for the content). Null when it cannot be (the same block changed
 * again on both sides, a field not sent last time): the save then goes
 * over its own base and meets the server's version as any conflict would.
 */
export function rebaseOnMerged(last: MergedSave, fields: Record<string, unknown>): Record<string, unknown> | null {
  const rebased: Record<string, unknown> = { ...fields }
  for (const field of TEXT_FIELDS) {
    const mine = fields[field]
    if (typeof mine !== 'string') continue
    const sent = last.sent[field]
    const theirs = last.result[field]
    if (mine === theirs) continue
    if (sent === undefined) return null
    if (mine === sent) rebased[field] = theirs
    else if (theirs === sent) continue
    else {
      const merged = field === 'content' ? mergeBlocks(sent, mine, theirs) : null
      if (merged === null) return null
      rebased[field] = merged
    }
  }
  return rebased
}
