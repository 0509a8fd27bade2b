// A change the server refused for good (its note was trashed or deleted on
// another device, the note was refused, the create's notebook is gone) is
// brought back where the user sees it, never only kept in storage:
//
// - a note gone to the trash is restored, with the user's text on top;
// - anything else becomes a note of its own in the Inbox, titled
//   "<title> (recovered)"; later refused changes of the same note go into
//   that note rather than making one copy per save.
//
// A copy's create is remembered before it is sent, and looked up among the
// account's notes when its answer was lost, so no attempt makes two.
// Failures that may pass (network, 5xx, sign-in) leave the change to the
// next replay.
import type { ApiClient } from '@/core/client/apiClient'
import { errorStatus } from '@/core/client/httpError'
import { checkedCreatedNote } from './createdNote'
import { isTempId, normalizeNoteList, type Note, type NoteCreate } from './noteRecords'
import { checkedNoteOf, notePath } from './saveConflict'
import { checkedReply, isRefusedForGood, type RefusedChange } from './syncFailures'
import { findCreatedCopy, unconfirmedCreate } from './unconfirmedCreates'

export interface Recovery {
  /** The note that now holds the change. */
  note: Note
  how: 'restored' | 'copy'
}

export interface RecoveryDeps {
  api: ApiClient
  inboxId(): Promise<string>
  /** The notes the client knows (to tell a copy made by a lost create from older notes). */
  knownNotes(): readonly Note[]
  /** Server ids that local notes already stand for. */
  claimed(): ReadonlySet<string>
  /** Writes what the recovery learnt to the stored change before the next request. */
  keep(change: RefusedChange): void
}

const UNTITLED = 'Untitled'

export function recoveredTitle(title: string): string {
  return `${title.trim() || UNTITLED} (recovered)`
}

/** Statuses that say the note is not there (trashed, or gone for good): worth a restore. */
const GONE = new Set([404, 410])

/**
 * Puts `change` back into a note; null when it holds nothing to bring back.
 * `earlierCopy`: the note an earlier refused change of the same note went into.
 * Rejects with the request's error when a request failed in a way that may pass.
 */
export async function recoverChange(change: RefusedChange, earlierCopy: string | null, deps: RecoveryDeps): Promise<Recovery | null> {
  const local = change.note
  if (!local) return null
  const { api } = deps

  if (earlierCopy) {
    const into = await intoNote(api, earlierCopy, { content: local.content })
    if (into) return { note: into, how: 'copy' }
  }

  if (change.action === 'update' && !isTempId(local.id) && change.status !== null && GONE.has(change.status)) {
    const restored = await restore(api, local.id)
    if (restored) {
      const saved = checkedNoteOf(await api.put(notePath(local.id), { title: local.title, content: local.content, version: restored.version }), local.id)
      return { note: saved, how: 'restored' }
    }
  }

  const body: NoteCreate & { content: string } = {
    title: recoveredTitle(local.title),
    type: local.type,
    content: local.content,
    parent_id: await deps.inboxId(),
  }
  if (change.copySent) {
    const list = checkedReply(normalizeNoteList(await api.get('/api/notes', { all: 'true' }, { longBody: true })))
    const found = findCreatedCopy(change.copySent, list, (id) => id, deps.claimed())
    if (found) return { note: found, how: 'copy' }
  }
  change.copySent = unconfirmedCreate(body, deps.knownNotes())
  deps.keep(change)
  const made = checkedCreatedNote(await api.post('/api/notes', body), body)
  return { note: made, how: 'copy' }
}

/** The note out of the trash; null when it is not there to restore. */
async function restore(api: ApiClient, id: string): Promise<Note | null> {
  try {
    return checkedNoteOf(await api.patch(`${notePath(id)}/restore`, {}), id)
  } catch (e) {
    if (isRefusedForGood(e)) return null
    throw e
  }
}

/** The fields saved over the note's current version; null when the note is gone. */
async function intoNote(api: ApiClient, id: string, fields: Record<string, unknown>): Promise<Note | null> {
  try {
    const current = checkedNoteOf(await api.get(notePath(id)), id)
    return checkedNoteOf(await api.put(notePath(id), { ...fields, version: current.version }), id)
  } catch (e) {
    if (errorStatus(e) !== undefined && GONE.has(errorStatus(e)!)) return null
    throw e
  }
}
