import { baseOfCopy, type NoteBase } from '@/data/noteBase'
import type { Note } from '@/data/noteRecords'
import { hasFields, mergePatch, type PagePatch } from './noteRules'

/** Quiet time after the last change before it is saved. */
export const SAVE_DELAY_MS = 1000
/** While changes keep coming, a save still goes out this long after the first unsaved one. */
export const SAVE_MAX_WAIT_MS = 3000
/** The unsent text goes to disk this long after a change (then when the page is idle). */
export const DRAFT_DELAY_MS = 400

export interface SaveSchedulerDeps {
  updateNote(id: string, patch: PagePatch, base: NoteBase): Promise<Note | null>
  /** The version (and texts) the page's text of this note is built on now. */
  baseOf(noteId: string): NoteBase
  /** Whether the page still shows this note (a save's answer only counts then). */
  showing(noteId: string): boolean
  /** A save of the page has been answered: `sent` is what it held. */
  saved(noteId: string, sent: PagePatch, note: Note): void
  /** Brings in a change the editor still holds back (it calls `schedule`). */
  collect?(): void
  /** Writes the unsent text of the note to disk; `dropDraft` once the store has saved or kept it. */
  keepDraft?(noteId: string, patch: PagePatch, base: NoteBase): void
  dropDraft?(noteId: string, sent: PagePatch): void
}

type Taken = { id: string; patch: PagePatch; base: NoteBase; seq: number }

/**
 * The page's autosave: changes merge into one pending patch that goes out
 * after a quiet second, or at the latest a few seconds after the first
 * unsaved change while typing goes on. The patch belongs to one note; a
 * change for another note sends it at once first.
 *
 * One save in flight: the page's saves go out one after another, and each
 * is built when the one before it has been answered, over the newest
 * version this page knows its text stands on: the version its own last
 * save was acknowledged with (the answer held what was sent), or the one
 * the page took from the server since, whichever is newer. Versions only
 * grow, so the newer of the two is the one the text was typed over. A save
 * thus never goes out over a version its own earlier save already
 * replaced, and one writer never meets a conflict with itself, however
 * late the server answers. The draft on disk records that same base.
 */
export function createSaveScheduler(deps: SaveSchedulerDeps) {
  let timer: ReturnType<typeof setTimeout> | null = null
  let draftArmed = false
  let pendingId: string | null = null
  let pending: PagePatch = {}
  let pendingBase: NoteBase | null = null
  let firstChangeAt = 0
  /** Counts changes, so that a save's end knows whether something was typed after it. */
  let changeSeq = 0
  let chain: Promise<void> = Promise.resolve()
  const inFlight = new Map<string, number>()
  /** The last acknowledged version of the page's own saves per note (the answer held what was sent). */
  const acked = new Map<string, NoteBase>()

  /** What the page's text of the note stands on now: see above. */
  function baseNow(id: string, built: NoteBase): NoteBase {
    let newest = built
    for (const candidate of [acked.get(id), deps.baseOf(id)]) {
      if (candidate && candidate.version > newest.version) newest = candidate
    }
    return newest
  }

  function cancelTimer(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function takePending(): Taken | null {
    const id = pendingId
    const patch = pending
    const base = pendingBase
    pending = {}
    pendingBase = null
    return id !== null && base !== null && hasFields(patch) ? { id, patch, base, seq: changeSeq } : null
  }

  const sameText = (a: PagePatch, note: Note) =>
    (a.title === undefined || a.title === note.title) && (a.content === undefined || a.content === note.content)

  /** Queues a save behind the page's earlier ones; resolves once the store has saved or kept it. */
  function send(taken: Taken, own: boolean): Promise<void> {
    inFlight.set(taken.id, (inFlight.get(taken.id) ?? 0) + 1)
    const run = async () => {
      // Built now, after the save before it was answered: over the version that answer gave.
      const base = baseNow(taken.id, taken.base)
      try {
        const saved = await deps.updateNote(taken.id, taken.patch, base)
        if (!saved) return
        if (saved.id === taken.id && sameText(taken.patch, saved)) {
          acked.set(taken.id, baseOfCopy(saved))
        } else {
          // The answer holds more than the page sent: the page's text is not that version.
          acked.delete(taken.id)
        }
        if (changeSeq === taken.seq && !(pendingId === taken.id && hasFields(pending))) {
          deps.dropDraft?.(taken.id, taken.patch)
        }
        if (own && deps.showing(taken.id)) deps.saved(taken.id, taken.patch, saved)
      } catch {
        // The store keeps what it could not send.
      } finally {
        const left = (inFlight.get(taken.id) ?? 1) - 1
        if (left > 0) inFlight.set(taken.id, left)
        else inFlight.delete(taken.id)
      }
    }
    const done = chain.then(run)
    chain = done
    return done
  }

  function fire(): Promise<void> {
    timer = null
    deps.collect?.()
    cancelTimer()
    const taken = takePending()
    if (!taken) return Promise.resolve()
    // The draft due soon would find nothing pending: what goes out is what it keeps.
    if (draftArmed) deps.keepDraft?.(taken.id, taken.patch, baseNow(taken.id, taken.base))
    return send(taken, deps.showing(taken.id))
  }

  function writeDraft(): void {
    if (!draftArmed) return
    deps.collect?.()
    draftArmed = false
    if (pendingId !== null && pendingBase !== null && hasFields(pending)) deps.keepDraft?.(pendingId, { ...pending }, baseNow(pendingId, pendingBase))
  }

  const whenIdle = (run: () => void) =>
    typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 300 }) : setTimeout(run, 0)

  function touched(): void {
    if (!deps.keepDraft || draftArmed) return
    draftArmed = true
    setTimeout(() => whenIdle(writeDraft), DRAFT_DELAY_MS)
  }

  return {
    schedule(noteId: string | null, patch: PagePatch): void {
      if (!noteId) return
      cancelTimer()
      if (pendingId !== null && pendingId !== noteId) {
        const taken = takePending()
        if (taken) void send(taken, false)
      }
      const now = Date.now()
      if (pendingId !== noteId || !hasFields(pending)) firstChangeAt = now
      pendingId = noteId
      pendingBase ??= deps.baseOf(noteId)
      pending = mergePatch(pending, patch)
      changeSeq += 1
      timer = setTimeout(() => void fire(), Math.max(0, Math.min(SAVE_DELAY_MS, firstChangeAt + SAVE_MAX_WAIT_MS - now)))
      touched()
    },

    /** Something was typed that may not have reached `schedule` yet: the draft will be written soon. */
    touched,

    /** Sends what is pending now; resolves once the store has saved or kept it. */
    flush(): Promise<void> {
      cancelTimer()
      const taken = takePending()
      if (!taken) return Promise.resolve()
      if (draftArmed) deps.keepDraft?.(taken.id, taken.patch, baseNow(taken.id, taken.base))
      return send(taken, false)
    },

    /** Sends these fields now, in place of what is pending for the note (an immediate save). */
    sendNow(noteId: string, patch: PagePatch): Promise<void> {
      if (pendingId === noteId) {
        cancelTimer()
        takePending()
      }
      changeSeq += 1
      return send({ id: noteId, patch, base: deps.baseOf(noteId), seq: changeSeq }, true)
    },

    /** Drops the pending patch of this note. */
    cancelFor(noteId: string): void {
      if (pendingId !== noteId) return
      cancelTimer()
      takePending()
    },

    /** The patch waiting for its quiet second, if any. */
    peek(): { id: string; patch: PagePatch } | null {
      return pendingId !== null && hasFields(pending) ? { id: pendingId, patch: { ...pending } } : null
    },

    hasPendingFor(noteId: string): boolean {
      return pendingId === noteId && hasFields(pending)
    },

    /** A save of the page for this note is on its way or waiting for its turn. */
    savingFor(noteId: string): boolean {
      return inFlight.has(noteId)
    },

    get ownSaveInFlight(): boolean {
      return inFlight.size > 0
    },
  }
}

export type SaveScheduler = ReturnType<typeof createSaveScheduler>
