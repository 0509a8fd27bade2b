// The replay of the offline queue: creates first, in queue order, then
// updates. Each entry leaves the stored queue the moment its outcome is
// known, in the same task as the local copies that follow from it, so a page
// that closes half-way never sends a completed create again, and an entry
// queued meanwhile (even a new one for the same note) is never swept away.
//
// The queue is read afresh before every entry, so entries queued while the
// replay runs are sent in the same pass when their turn comes; each note is
// tried once per phase. Every request for a note runs under that note's
// lock, which the store's saves take too.
import type { ApiClient } from '@/core/client/apiClient'
import { errorStatus } from '@/core/client/httpError'
import type { AccountData } from './accountData'
import type { KeyedLock } from './keyedLock'
import {
  createBody,
  differsInReplayedFields,
  isTempId,
  normalizeNote,
  normalizeNoteList,
  REPLAYED_FIELDS,
  replayBody,
  type Note,
  type OfflineMutation,
} from './noteRecords'
import { UNSENT_BASE_FIELD, unsentBaseOf } from './noteBase'
import { entryFor } from './offlineQueue'
import { notePath, saveOverSeen, type ConflictSide, type SaveAttempt } from './saveConflict'
import { checkedReply, isRefusedForGood, mayHaveBeenApplied, refusedChange, type RefusedChange } from './syncFailures'
import { findCreatedCopy, unconfirmedCreate, type UnconfirmedCreate } from './unconfirmedCreates'
import { checkedCreatedNote } from './createdNote'
import { recoverChange, type Recovery } from './refusedRecovery'

export interface ReplayContext {
  api: ApiClient
  /** The storage of the account the replay runs for. */
  data: AccountData
  /** False once the account is no longer the signed-in one: stop before the next request. */
  stillCurrent(): boolean
  lock: KeyedLock
  /** The pending state of a note: its cached copy, else its list entry. */
  localCopy(id: string): Note | null
  /** The notes the list holds now. */
  knownNotes(): readonly Note[]
  /** A local note now exists on the server as `note`. */
  created(tempId: string, note: Note): void
  /** The server's copy after a replayed update. */
  updated(note: Note): void
  /** The other side of a conflict, kept as a new note. */
  /** What a save of the note does when another writer's version stands on the server. */
  conflictSide(noteId: string): ConflictSide
  refused(change: RefusedChange): void
  /** The Inbox's id, where a refused change that cannot go back into its note is kept. */
  inboxId(): Promise<string>
  /** A refused change is back in a note the user sees. */
  recovered(change: RefusedChange, recovery: Recovery): void
}

type Step = 'next' | 'stop'

export { notePath }

export function checkedNote(raw: unknown): Note {
  return checkedReply(normalizeNote(raw))
}

/**
 * The list with a local note replaced by its server copy, in its place (or
 * appended when the list lost it); notes inside it follow it to its new id.
 */
export function withCreatedNote(list: readonly Note[], tempId: string, note: Note): Note[] {
  let placed = false
  const out: Note[] = []
  for (const n of list) {
    if (n.id === note.id) continue
    if (n.id === tempId) {
      out.push(note)
      placed = true
    } else {
      out.push(n.parent_id === tempId ? { ...n, parent_id: note.id } : n)
    }
  }
  if (!placed) out.push(note)
  return out
}

export async function replayQueue(ctx: ReplayContext): Promise<void> {
  if (ctx.data.loadQueue().length > 0) {
    await replayCreates(ctx)
    await replayUpdates(ctx)
  }
  await recoverRefused(ctx)
}

/** Whether a replay has anything to do: changes to send, or refused ones not yet back in a note. */
export function replayHasWork(data: AccountData): boolean {
  return data.loadQueue().length > 0 || data.loadRefused().some(awaitsRecovery)
}

/** Not yet back in a note, and not one whose every way back the server refused too. */
const awaitsRecovery = (c: RefusedChange) => !c.recovered && !c.unrecoverable

const sameChange = (a: RefusedChange, b: RefusedChange) => a.noteId === b.noteId && a.at === b.at && a.action === b.action

/** Brings every refused change not yet recovered back into a note, oldest first; stops at a failure that may pass. */
async function recoverRefused(ctx: ReplayContext): Promise<void> {
  const { data } = ctx
  const tried: RefusedChange[] = []
  const store = (change: RefusedChange) => data.saveRefused(data.loadRefused().map((c) => (sameChange(c, change) ? change : c)))
  while (ctx.stillCurrent()) {
    const change = data.loadRefused().find((c) => awaitsRecovery(c) && !tried.some((t) => sameChange(t, c)))
    if (!change) return
    tried.push(change)
    const earlier = data.loadRefused().find((c) => c.noteId === change.noteId && c.recovered?.how === 'copy')?.recovered?.noteId ?? null
    let recovery: Recovery | null
    try {
      recovery = await ctx.lock(change.noteId, () =>
        recoverChange(change, earlier, {
          api: ctx.api,
          inboxId: () => ctx.inboxId(),
          knownNotes: () => ctx.knownNotes(),
          claimed: () => data.serverIdsGiven(),
          keep: store,
        }),
      )
    } catch (e) {
      if (isRefusedForGood(e)) {
        // Its copy is refused as well (too large, say): it stays kept aside, and is not sent again.
        console.warn('A refused change could not be brought back into a note:', e)
        store({ ...change, copySent: null, unrecoverable: true })
        continue
      }
      console.warn('A refused change could not be brought back yet:', e)
      return
    }
    if (!recovery) {
      data.saveRefused(data.loadRefused().filter((c) => !sameChange(c, change)))
      continue
    }
    store({ ...change, copySent: null, recovered: { noteId: recovery.note.id, how: recovery.how } })
    ctx.recovered(change, recovery)
  }
}

async function replayCreates(ctx: ReplayContext): Promise<void> {
  const tried = new Set<string>()
  // The server's list, asked for once per pass and only to confirm lost creates,
  // and the server notes that local notes already stand for.
  let serverList: Promise<Note[]> | null = null
  let claimed: Set<string> | null = null
  const listOnServer = () =>
    (serverList ??= ctx.api.get('/api/notes', { all: 'true' }, { longBody: true }).then((raw) => checkedReply(normalizeNoteList(raw))))
  while (ctx.stillCurrent()) {
    const entry = ctx.data.loadQueue().find((e) => e.action === 'create' && !tried.has(e.noteId))
    if (!entry) return
    tried.add(entry.noteId)
    const lookUp = async (lost: UnconfirmedCreate) => {
      const list = await listOnServer()
      claimed ??= ctx.data.serverIdsGiven()
      const found = findCreatedCopy(lost, list, (id) => ctx.data.resolveId(id), claimed)
      if (found) claimed.add(found.id)
      return found
    }
    const step = await ctx.lock(entry.noteId, () => replayCreate(ctx, entry, lookUp))
    if (step === 'stop') return
  }
}

async function replayCreate(
  ctx: ReplayContext,
  entry: OfflineMutation,
  lookUp: (lost: UnconfirmedCreate) => Promise<Note | null>,
): Promise<Step> {
  const { data } = ctx
  if (entryFor(data.loadQueue(), entry.noteId)?.action !== 'create') return 'next'
  const local = ctx.localCopy(entry.noteId)
  if (!local) {
    data.unqueue(entry)
    data.setUnconfirmed(entry.noteId, null)
    return 'next'
  }
  const parent = local.parent_id === null ? null : data.resolveId(local.parent_id)
  if (isTempId(parent)) {
    // Its notebook's create is still waiting: the note waits for a later pass.
    if (entryFor(data.loadQueue(), parent)?.action === 'create') return 'next'
    // Its notebook will never exist (it was refused or lost): keep the note aside.
    setAside(ctx, entry, local, null, 'Its notebook was never created on the server')
    return 'next'
  }

  const lost = data.unconfirmedCreate(entry.noteId)
  if (lost) {
    let found: Note | null
    try {
      found = await lookUp(lost)
    } catch {
      return 'stop'
    }
    if (found) {
      completeCreate(ctx, entry, local, found)
      return 'next'
    }
  }

  const body = createBody(local, parent)
  let created: Note
  try {
    created = checkedCreatedNote(await ctx.api.post('/api/notes', body), body, (id) => ctx.knownNotes().some((n) => n.id === id))
  } catch (e) {
    if (mayHaveBeenApplied(e)) data.setUnconfirmed(entry.noteId, unconfirmedCreate(body, ctx.knownNotes()))
    if (!isRefusedForGood(e)) return 'stop'
    setAside(ctx, entry, local, errorStatus(e) ?? null, e)
    return 'next'
  }
  completeCreate(ctx, entry, local, created)
  return 'next'
}

/**
 * The local note exists on the server now. The create carried five fields;
 * when the local copy holds more (a pin, say), it is kept and queued as an
 * update of the server's note, which this same pass sends.
 */
function completeCreate(ctx: ReplayContext, entry: OfflineMutation, local: Note, created: Note): void {
  const { data } = ctx
  const tempId = entry.noteId
  const followUp = differsInReplayedFields(local, created)
  const kept: Note = followUp
    ? { ...created, ...Object.fromEntries(REPLAYED_FIELDS.map((f) => [f, local[f]])) }
    : created
  data.setServerId(tempId, created.id)
  data.saveNote(kept, followUp)
  data.removeNote(tempId)
  moveChildren(ctx, tempId, created.id)
  data.unqueue(entry)
  if (followUp) data.queue({ action: 'update', noteId: created.id })
  data.setUnconfirmed(tempId, null)
  ctx.created(tempId, kept)
}

/**
 * The cached copies of notes inside a local notebook take its server id: those
 * the list shows inside it, and queued notes the list does not hold.
 */
function moveChildren(ctx: ReplayContext, tempId: string, serverId: string): void {
  const { data } = ctx
  const known = ctx.knownNotes()
  const listed = new Set(known.map((n) => n.id))
  const queued = new Set(data.loadQueue().map((e) => e.noteId))
  const candidates = [...known.filter((n) => n.parent_id === tempId).map((n) => n.id), ...[...queued].filter((id) => !listed.has(id))]
  for (const id of candidates) {
    const copy = data.loadNote(id)
    if (copy?.parent_id === tempId) data.saveNote({ ...copy, parent_id: serverId }, queued.has(id))
  }
}

function setAside(ctx: ReplayContext, entry: OfflineMutation, local: Note | null, status: number | null, why: unknown): void {
  const change = { ...refusedChange(entry, local, why), status }
  ctx.data.addRefused(change)
  ctx.data.unqueue(entry)
  ctx.data.setUnconfirmed(entry.noteId, null)
  ctx.refused(change)
}

async function replayUpdates(ctx: ReplayContext): Promise<void> {
  const tried = new Set<string>()
  while (ctx.stillCurrent()) {
    const entry = ctx.data.loadQueue().find((e) => e.action === 'update' && !tried.has(e.noteId))
    if (!entry) return
    tried.add(entry.noteId)
    // An entry made under a temporary id reaches the note under its server id.
    const id = ctx.data.resolveId(entry.noteId)
    const step = await ctx.lock(id, () => replayUpdate(ctx, entry, id))
    if (step === 'stop') return
  }
}

async function replayUpdate(ctx: ReplayContext, entry: OfflineMutation, id: string): Promise<Step> {
  const { data } = ctx
  if (entryFor(data.loadQueue(), entry.noteId)?.action !== 'update') return 'next'
  const local = ctx.localCopy(id)
  if (!local) {
    data.unqueue(entry)
    return 'next'
  }
  // Sent over the version the change was built on: a newer text saved
  // meanwhile elsewhere is merged or kept beside it, never overwritten.
  const attempt: SaveAttempt = { fields: replayBody(local), base: unsentBaseOf(local) }
  let saved: Note
  try {
    saved = await saveOverSeen(ctx.api, id, attempt, ctx.conflictSide(id))
  } catch (e) {
    // What was learnt (the server's version seen, its side kept) stays with the change.
    keepAttempt(ctx, local, attempt)
    const status = errorStatus(e)
    if (!isRefusedForGood(e)) return 'stop'
    setAside(ctx, entry, local, status ?? null, e)
    return 'next'
  }
  data.saveNote(saved)
  data.unqueue(entry)
  ctx.updated(saved)
  return 'next'
}

function keepAttempt(ctx: ReplayContext, local: Note, attempt: SaveAttempt): void {
  const before = unsentBaseOf(local)
  if (before.version === attempt.base.version) return
  ctx.data.saveNote({ ...local, ...attempt.fields, version: attempt.base.version, [UNSENT_BASE_FIELD]: attempt.base }, true)
}
