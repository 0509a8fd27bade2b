// When the page's own work goes on: in the next task, after the next drawn
// frame, or in steps with a frame drawn between them, so that long work
// leaves the page drawing and answering.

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
