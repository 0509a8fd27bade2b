// The time-out rules of a request, shared by the page's transport and the
// JSON worker, which fetches the longest answers itself. Plain code: no
// page, storage, settings or shell, so that a worker can load it.
import { timedOutError } from './httpError'

/**
 * Runs `work` with an abort signal that fires after `ms`, or when the
 * caller's `outer` signal fires. The time-out covers everything `work`
 * awaits, the reading of the reply body included; `work` may start the
 * time-out over (`stillComing`) while an answer keeps arriving.
 */
export async function withTimeout<T>(
  ms: number,
  work: (signal: AbortSignal, stillComing: () => void) => Promise<T>,
  outer?: AbortSignal,
): Promise<T> {
  outer?.throwIfAborted()
  const controller = new AbortController()
  let timer: ReturnType<typeof setTimeout> | undefined
  let expire: () => void = () => {}
  let stop = () => {}
  const ended = new Promise<never>((_, reject) => {
    expire = () => {
      controller.abort()
      reject(timedOutError())
    }
    timer = setTimeout(expire, ms)
    stop = () => {
      controller.abort(outer!.reason)
      reject(outer!.reason)
    }
    outer?.addEventListener('abort', stop, { once: true })
  })
  const stillComing = () => {
    clearTimeout(timer)
    if (!controller.signal.aborted) timer = setTimeout(expire, ms)
  }
  try {
    return await Promise.race([work(controller.signal, stillComing), ended])
  } catch (e) {
    if (outer?.aborted) throw outer.reason
    throw controller.signal.aborted ? timedOutError() : e
  } finally {
    clearTimeout(timer)
    outer?.removeEventListener('abort', stop)
  }
}

/**
 * Every piece of a body, read as they arrive; the time-out starts over
 * with each (`stillComing`), so a long answer that keeps arriving is not
 * cut off while one that stalls is.
 */
export async function readAllPieces(body: ReadableStream<Uint8Array>, stillComing: () => void): Promise<Uint8Array[]> {
  const reader = body.getReader()
  const pieces: Uint8Array[] = []
  for (;;) {
    stillComing()
    const { done, value } = await reader.read()
    if (done) return pieces
    pieces.push(value)
  }
}
