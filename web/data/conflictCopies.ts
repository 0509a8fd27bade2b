// The note that keeps the other side of a conflict. One per note while the
// other writer goes on: a later conflict on the same note puts the other
// side's newer text into the copy made before, instead of adding a copy
// per round. The copy's create is written down before it is sent, so that
// a create whose answer was lost is found again on the server rather than
// made a second time.
import type { ApiClient } from '@/core/client/apiClient'
import { errorStatus } from '@/core/client/httpError'
import { normalizeNote, normalizeNoteList, type Note, type NoteCreate } from './noteRecords'
import { notePath } from './saveConflict'
import { checkedReply, UnexpectedReplyError } from './syncFailures'
import { findCreatedCopy, parseUnconfirmedCreate, unconfirmedCreate, type UnconfirmedCreate } from './unconfirmedCreates'

/** How long after the last conflict a new one still goes into the same copy. */
export const COPY_REUSE_MS = 30 * 60 * 1000

export interface ConflictCopyRecord {
  /** The create as sent (or about to be); its title names the copy. */
  sent: UnconfirmedCreate
  /** The copy's server id, once its create was answered or found. */
  copyId: string | null
  /** When the copy last took a conflict's text (ms since the epoch). */
  at: number
}

export function parseCopyRecord(raw: unknown): ConflictCopyRecord | null {
  if (typeof raw !== 'object' || raw === null) return null
  const r = raw as Record<string, unknown>
  const sent = parseUnconfirmedCreate(r.sent)
  if (!sent || typeof r.at !== 'number' || !Number.isFinite(r.at)) return null
  return { sent, copyId: typeof r.copyId === 'string' && r.copyId !== '' ? r.copyId : null, at: r.at }
}

export interface CopyKeeping {
  api: ApiClient
  load(noteId: string): ConflictCopyRecord | null
  save(noteId: string, record: ConflictCopyRecord): void
  /** The notes known to this device, to tell a create of now from older notes. */
  knownNotes(): readonly Note[]
  now?(): number
}

/**
 * Keeps `copy` (the other side of a conflict on `noteId`) as a note. Gives
 * the copy and whether it is new; a failure rejects, the record then
 * telling the next attempt what was sent.
 */
export async function keepConflictCopy(k: CopyKeeping, noteId: string, copy: NoteCreate): Promise<{ note: Note; made: boolean }> {
  const now = k.now?.() ?? Date.now()
  const earlier = k.load(noteId)
  if (earlier && now - earlier.at < COPY_REUSE_MS) {
    const id = earlier.copyId ?? (await findSent(k.api, earlier.sent))?.id ?? null
    if (id !== null) {
      const updated = await intoCopy(k.api, id, copy.content ?? '')
      if (updated) {
        k.save(noteId, { ...earlier, copyId: id, at: now })
        return { note: updated, made: false }
      }
    } else {
      // Sent, never answered, not on the server: send the same create again.
      return { note: await create(k, noteId, { ...earlier, at: now }, copy.content ?? ''), made: true }
    }
  }
  const record: ConflictCopyRecord = { sent: unconfirmedCreate(copy, k.knownNotes()), copyId: null, at: now }
  return { note: await create(k, noteId, record, copy.content ?? ''), made: true }
}

/** The copy found again among the server's notes, by the create that was sent. */
async function findSent(api: ApiClient, sent: UnconfirmedCreate): Promise<Note | null> {
  const raw = await api.get('/api/notes', { all: 'true' }, { longBody: true })
  return findCreatedCopy(sent, checkedReply(normalizeNoteList(raw)), (id) => id, new Set())
}

/** The copy takes the newer text; null when the copy is gone (the user deleted it). */
async function intoCopy(api: ApiClient, id: string, content: string): Promise<Note | null> {
  try {
    const made = normalizeNote(await api.put(notePath(id), { content }))
    if (!made || made.id !== id) throw new UnexpectedReplyError()
    return made
  } catch (e) {
    const status = errorStatus(e)
    if (status === 404 || status === 410) return null
    throw e
  }
}

/** Creates the copy beside the note; at the top level when its notebook is refused (gone meanwhile). */
async function create(k: CopyKeeping, noteId: string, record: ConflictCopyRecord, content: string): Promise<Note> {
  let sent = { ...record.sent, content }
  const body: NoteCreate = { title: sent.title, type: 'note', content, parent_id: sent.parent_id, icon: sent.icon }
  k.save(noteId, { ...record, sent })
  let raw: unknown
  try {
    raw = await k.api.post('/api/notes', body)
  } catch (e) {
    if (body.parent_id == null || errorStatus(e) !== 400) throw e
    sent = { ...sent, parent_id: null }
    k.save(noteId, { ...record, sent })
    raw = await k.api.post('/api/notes', { ...body, parent_id: null })
  }
  const made = normalizeNote(raw)
  if (!made || made.title !== body.title) throw new UnexpectedReplyError()
  k.save(noteId, { ...record, sent, copyId: made.id })
  return made
}
