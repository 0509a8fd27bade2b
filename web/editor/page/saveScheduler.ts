import type { Note } from '@/data/noteRecords'
import { hasFields, mergePatch, type PagePatch } from './noteRules'

export const SAVE_DELAY_MS = 1000

export interface SaveSchedulerDeps {
  updateNote(id: string, patch: PagePatch): Promise<Note | null>
  /** Whether the page still shows this note (a delayed save's answer only counts then). */
  showing(noteId: string): boolean
  /** The version of a delayed save's answer, for the page to adopt. */
  adoptVersion(version: number): void
}

/**
 * The page's autosave: changes merge into one pending patch that goes out
 * after a quiet second, so a burst of typing costs one request. The patch
 * belongs to one note; a change for another note sends it at once first.
 */
export function createSaveScheduler(deps: SaveSchedulerDeps) {
  let timer: ReturnType<typeof setTimeout> | null = null
  let pendingId: string | null = null
  let pending: PagePatch = {}
  let ownSavesInFlight = 0

  function cancelTimer(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function takePending(): { id: string; patch: PagePatch } | null {
    const id = pendingId
    const patch = pending
    pending = {}
    return id !== null && hasFields(patch) ? { id, patch } : null
  }

  /** Sends a patch whose answer the page does not wait for; a failure is the store's to keep. */
  function sendAside(id: string, patch: PagePatch): Promise<void> {
    return deps.updateNote(id, patch).then(
      () => undefined,
      () => undefined,
    )
  }

  async function fire(): Promise<void> {
    timer = null
    const taken = takePending()
    if (!taken) return
    if (!deps.showing(taken.id)) return sendAside(taken.id, taken.patch)
    ownSavesInFlight += 1
    try {
      const saved = await deps.updateNote(taken.id, taken.patch)
      if (saved && typeof saved.version === 'number' && deps.showing(taken.id)) deps.adoptVersion(saved.version)
    } catch {
      // The store keeps what it could not send.
    } finally {
      ownSavesInFlight -= 1
    }
  }

  return {
    schedule(noteId: string | null, patch: PagePatch): void {
      if (!noteId) return
      cancelTimer()
      if (pendingId !== null && pendingId !== noteId) {
        const taken = takePending()
        if (taken) void sendAside(taken.id, taken.patch)
      }
      pendingId = noteId
      pending = mergePatch(pending, patch)
      timer = setTimeout(() => void fire(), SAVE_DELAY_MS)
    },

    /** Sends what is pending now; resolves once the store has saved or kept it. */
    flush(): Promise<void> {
      cancelTimer()
      const taken = takePending()
      return taken ? sendAside(taken.id, taken.patch) : Promise.resolve()
    },

    /** Drops the pending patch of this note (an immediate save is sending everything). */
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

    get ownSaveInFlight(): boolean {
      return ownSavesInFlight > 0
    },
  }
}

export type SaveScheduler = ReturnType<typeof createSaveScheduler>
