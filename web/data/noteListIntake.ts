// A list answer of a large account (ten thousand notes, tens of megabytes)
// is taken in a slice at a time, each slice in a task of its own: checked
// all at once, it held the page for one long task right when the workspace
// was first drawn. A note equal to one the page already holds is taken as
// that object, so what was derived from it stays valid.
import { normalizeNote, type Note } from './noteRecords'
import { sameNote } from './sameNoteList'

/** Notes checked per task. */
export const INTAKE_SLICE = 1000
/** How long one step of `framePaced` work may run before the page draws a frame. */
export const STEP_MS = 8

/**
 * The next task. A message, not a timer: a hidden window's timers are
 * slowed down to a second or more, its messages are not.
 */
export function nextTask(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0))
  return new Promise((resolve) => {
    const channel = new MessageChannel()
    channel.port1.onmessage = () => {
      channel.port1.close()
      resolve()
    }
    channel.port2.postMessage(null)
  })
}

/**
 * Resolves once the page has drawn a frame, or after `limitMs` where none
 * comes. A hidden window draws none and its timers are slowed down: there
 * it resolves in the next task.
 */
export function afterFrame(limitMs = 100): Promise<void> {
  const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden'
  if (typeof requestAnimationFrame !== 'function' || hidden) return nextTask()
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs)
    // A callback of the frame runs before its drawing; a timer set in it
    // fires once the frame is drawn. A window that draws is not hidden, so
    // its timers are not slowed down; and in this engine a message goes
    // through another process first, which let the next frame begin before it came.
    requestAnimationFrame(() => {
      clearTimeout(timer)
      setTimeout(resolve, 0)
    })
  })
}

/**
 * Work handed over faster than the page draws (the slices of a list that a
 * worker reads): each item is kept as it comes and taken in steps of about
 * `stepMs` (at least one item each), and the page draws a frame after every
 * step before the next one, also when new items start a new round.
 * `stepDone` follows each step.
 */
export function framePaced<T>(take: (item: T) => void, stepDone: () => void, stepMs = STEP_MS) {
  const kept: T[] = []
  let running: Promise<void> | null = null

  async function run(): Promise<void> {
    // Items that come together are taken together, in a task of their own.
    await nextTask()
    while (kept.length > 0) {
      const start = performance.now()
      do {
        take(kept.shift()!)
      } while (kept.length > 0 && performance.now() - start < stepMs)
      stepDone()
      await afterFrame()
    }
    running = null
  }

  return {
    keep(item: T): void {
      kept.push(item)
      running ??= run()
    },
    /** Drops what is kept and not taken yet. */
    clear(): void {
      kept.length = 0
    },
    /** Resolves once every item kept so far is taken and its frame drawn. */
    async settled(): Promise<void> {
      while (running) await running
    },
  }
}

/**
 * Takes a list answer's items slice by slice (as a worker hands them over
 * while the answer arrives): `add` gives the notes a slice adds, and `notes`
 * holds, once every slice is in, what `takeNoteList` gives for the whole.
 */
export function noteListTaker(held: readonly Note[] = []) {
  let heldById: Map<string, Note> | null = null
  const seen = new Set<string>()
  const notes: Note[] = []
  let items = 0
  return {
    notes,
    /** How many items (valid or not) were taken. */
    get items(): number {
      return items
    },
    add(raw: readonly unknown[], from = 0, to = raw.length): Note[] {
      if (heldById === null) {
        heldById = new Map()
        for (const note of held) heldById.set(note.id, note)
      }
      const added: Note[] = []
      for (let i = from; i < to; i++) {
        const note = normalizeNote(raw[i])
        if (!note || seen.has(note.id)) continue
        seen.add(note.id)
        const mine = heldById.get(note.id)
        const taken = mine && sameNote(mine, note) ? mine : note
        notes.push(taken)
        added.push(taken)
      }
      items += to - from
      return added
    },
  }
}

/**
 * The valid notes of a list answer, in its order, each id once (as
 * `normalizeNoteList` gives them); null when the answer is not a list.
 */
export async function takeNoteList(raw: unknown, held: readonly Note[] = [], yieldTask: () => Promise<void> = nextTask): Promise<Note[] | null> {
  if (!Array.isArray(raw)) return null
  const taker = noteListTaker(held)
  for (let start = 0; start < raw.length; start += INTAKE_SLICE) {
    if (start > 0) await yieldTask()
    taker.add(raw, start, Math.min(raw.length, start + INTAKE_SLICE))
  }
  return taker.notes
}
