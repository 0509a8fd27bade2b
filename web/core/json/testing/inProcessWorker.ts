// A worker that runs in the test's own thread: messages go both ways as
// structured clones (transferred buffers included), each in a task of its
// own, as they would between threads.
import type { ReplyBody } from '../../client/apiClient'
import { serveJsonJobs, type WorkerScope } from '../jsonWorkerJobs'
import { jsonReader } from '../offThreadJson'

export interface InProcessWorker extends Worker {
  /** Every message the page posted to the worker, in order. */
  readonly sent: unknown[]
  /** Called with each message as the page posts it, before the worker gets it. */
  onPost?: (message: unknown) => void
}

export function inProcessWorker(serve: (scope: WorkerScope) => void): InProcessWorker {
  const sent: unknown[] = []
  const page: { sent: unknown[]; onPost?: (message: unknown) => void; [key: string]: unknown } = {
    sent,
    onmessage: null,
    onerror: null,
    postMessage(message: unknown, transfer: Transferable[] = []) {
      const data = structuredClone(message, { transfer })
      sent.push(data)
      setTimeout(() => scope.onmessage?.({ data } as MessageEvent))
      page.onPost?.(data)
    },
    terminate() {},
  }
  const scope: WorkerScope = {
    onmessage: null,
    postMessage(message) {
      const data = structuredClone(message)
      setTimeout(() => (page.onmessage as ((e: { data: unknown }) => void) | null)?.({ data }))
    },
  }
  serve(scope)
  return page as unknown as InProcessWorker
}

/**
 * A JSON reader whose worker runs in process with `digest`; every body goes
 * to the worker unless `minBytes` says otherwise. Tests stub a global
 * `Worker` so that the reader thinks workers can run.
 */
export function inProcessJsonReader<A = unknown, R = unknown>(
  digest: (value: unknown, args: A) => R,
  { minBytes = 0, sliceBytes }: { minBytes?: number; sliceBytes?: number } = {},
) {
  let worker: InProcessWorker | undefined
  const read = jsonReader<A, R>({
    start: () => (worker = inProcessWorker((scope) => serveJsonJobs(digest, { sliceBytes }, scope))),
    digest,
    minBytes,
  })
  return { read, worker: () => worker }
}

/** A reply whose body streams `text` as UTF-8 in chunks of `chunkBytes` (a character may be cut between two). */
export function streamedReply(text: string, chunkBytes: number): ReplyBody & { cancelled: () => boolean } {
  const bytes = new TextEncoder().encode(text)
  let at = 0
  let cancelled = false
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (at >= bytes.length) return controller.close()
      controller.enqueue(bytes.slice(at, at + chunkBytes))
      at += chunkBytes
    },
    cancel() {
      cancelled = true
    },
  })
  return { body, arrayBuffer: () => Promise.reject(new Error('read as a stream')), cancelled: () => cancelled }
}
