// Coalesces changes that arrive faster than the screen is drawn: however many
// come in one frame, `flush` runs once, before that frame is painted. A window
// that is hidden draws no frames, so a timer stands in for the frame there
// and a stream still moves on while nobody looks.
export const HIDDEN_FLUSH_MS = 100

export interface FrameBatch {
  /** Asks for one `flush` at the next frame (or after the fallback delay); asking again before it runs changes nothing. */
  schedule(): void
  /** Runs `flush` now and forgets the frame asked for. */
  flushNow(): void
  /** Forgets the frame asked for without flushing. */
  cancel(): void
}

export function createFrameBatch(flush: () => void): FrameBatch {
  let frame: number | null = null
  let timer: ReturnType<typeof setTimeout> | null = null

  function cancel(): void {
    if (frame !== null) cancelAnimationFrame(frame)
    if (timer !== null) clearTimeout(timer)
    frame = null
    timer = null
  }

  function flushNow(): void {
    cancel()
    flush()
  }

  function schedule(): void {
    if (timer !== null) return
    timer = setTimeout(flushNow, HIDDEN_FLUSH_MS)
    if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(flushNow)
  }

  return { schedule, flushNow, cancel }
}
