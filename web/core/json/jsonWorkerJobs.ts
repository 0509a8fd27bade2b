// The worker's side of a JSON reader (offThreadJson.ts): gather a body's
// bytes, parse them, digest the value, send the result back. Jobs wait in a
// queue and begin only after the messages already sent to the worker are in,
// so that a job the page has given up on (a search for text no longer in the
// field) is dropped before it costs a parse. A job may also be a request the
// worker makes itself, its body read here as it arrives, under the same
// time-out rules as the page's transport.
import { ClientHttpError } from '../client/httpError'
import { arraySlicer } from './jsonArraySlices'
import { parseJsonChunks } from './jsonChunks'
import { readAllPieces, withTimeout } from '../client/requestTimeouts'

/** A job's first message: the bytes so far; `end` when they are all of them. */
interface JobStart {
  id: number
  args: unknown
  chunks: ArrayBuffer[]
  end: boolean
}

/** A request for the worker to make: the page's transport has built it (address, headers, body). */
export interface FetchRequest {
  url: string
  init: { method: string; headers: Record<string, string>; body?: string; redirect?: RequestRedirect }
  /** For the answer to begin, and for each pause in its body. */
  timeoutMs: number
}

type Message =
  | JobStart
  | { id: number; chunk: ArrayBuffer }
  | { id: number; end: true }
  | { id: number; args: unknown; fetch: FetchRequest }
  | { cancel: number }

interface Job {
  id: number
  args: unknown
  chunks: (ArrayBuffer | Uint8Array)[]
}

/** The worker's global scope, or a stand-in for it. */
export interface WorkerScope {
  postMessage(message: unknown): void
  onmessage: ((e: MessageEvent<Message>) => void) | null
  /** The scope's fetch; the global one unless given. */
  fetch?: typeof fetch
}

export interface JsonJobOptions {
  /** A list whose body is larger goes back in slices of about this much text, so that taking one in never holds the page for long. */
  sliceBytes?: number
  /**
   * A list the worker fetches itself goes back in slices while it is still
   * arriving, not once it is whole: only for a digest that takes a list as
   * it is (the slices do not pass through it).
   */
  sliceWhileArriving?: boolean
}

export function serveJsonJobs<A>(digest: (value: unknown, args: A) => unknown, options: JsonJobOptions = {}, scope: WorkerScope = self as unknown as WorkerScope): void {
  /** Jobs whose bytes are still arriving. */
  const arriving = new Map<number, Job>()
  const queue: Job[] = []
  let scheduled = false

  const parseError = (id: number, err: unknown) => scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) })

  function run(job: Job): void {
    const { id, chunks } = job
    const bytes = chunks.reduce((n, c) => n + c.byteLength, 0)
    let value: unknown
    try {
      value = digest(parseJsonChunks(chunks), job.args as A)
    } catch (err) {
      parseError(id, err)
      return
    }
    sendValue(id, value, bytes)
  }

  /** A value back to the page: a large list in slices, anything else whole. */
  function sendValue(id: number, value: unknown, bytes: number): void {
    const { sliceBytes } = options
    if (sliceBytes === undefined || !Array.isArray(value) || bytes <= sliceBytes) {
      scope.postMessage({ id, value })
      return
    }
    const per = Math.max(1, Math.floor((value.length * sliceBytes) / bytes))
    for (let i = 0; i < value.length; i += per) scope.postMessage({ id, slice: value.slice(i, i + per) })
    scope.postMessage({ id, end: true })
  }

  // One job per task: cancellations that came in meanwhile are seen before the next.
  function next(): void {
    scheduled = false
    const job = queue.shift()
    if (job) run(job)
    schedule()
  }

  function schedule(): void {
    if (scheduled || queue.length === 0) return
    scheduled = true
    setTimeout(next, 0)
  }

  function ready(job: Job): void {
    arriving.delete(job.id)
    queue.push(job)
    schedule()
  }

  /** Requests under way, by job. */
  const fetching = new Map<number, AbortController>()

  /**
   * Makes the request; a successful answer's body becomes the job's bytes,
   * anything else goes back as it is for the page to read as it reads any
   * answer: a refusal as status and text, a failure by its kind.
   */
  async function fetchJob(id: number, args: unknown, request: FetchRequest): Promise<void> {
    const controller = new AbortController()
    fetching.set(id, controller)
    const send = (url: string, init: RequestInit) => (scope.fetch ? scope.fetch(url, init) : fetch(url, init))
    let answer: { status: number; text: string } | { chunks: Uint8Array[] } | { sliced: true } | { whole: unknown; bytes: number }
    try {
      answer = await withTimeout(request.timeoutMs, async (signal, stillComing) => {
        const response = await send(request.url, { ...request.init, signal })
        const ok = response.status >= 200 && response.status <= 299
        if (!ok || !response.body) return { status: response.status, text: await response.text() }
        if (options.sliceWhileArriving && options.sliceBytes !== undefined) return sliceArriving(id, response.body, stillComing)
        return { chunks: await readAllPieces(response.body, stillComing) }
      }, controller.signal)
    } catch (err) {
      // Called off by the page: it has moved on, nothing goes back.
      if (!fetching.delete(id)) return
      if (err instanceof SyntaxError) return parseError(id, err)
      const timedOut = err instanceof ClientHttpError && err.status === 0
      scope.postMessage(timedOut ? { id, timedOut } : { id, failed: err instanceof Error ? err.message : String(err) })
      return
    }
    if (!fetching.delete(id)) return
    if ('sliced' in answer) scope.postMessage({ id, end: true })
    else if ('whole' in answer) {
      let value: unknown
      try {
        value = digest(answer.whole, args as A)
      } catch (err) {
        return parseError(id, err)
      }
      sendValue(id, value, answer.bytes)
    } else if ('chunks' in answer) ready({ id, args, chunks: answer.chunks })
    else if (answer.status >= 200 && answer.status <= 299) ready({ id, args, chunks: [new TextEncoder().encode(answer.text)] })
    else scope.postMessage({ id, refused: answer })
  }

  /**
   * Reads a body, sending a list's slices back as they are complete; a
   * value that is not a list comes back whole.
   */
  async function sliceArriving(id: number, body: ReadableStream<Uint8Array>, stillComing: () => void): Promise<{ sliced: true } | { whole: unknown; bytes: number }> {
    const decoder = new TextDecoder()
    const slicer = arraySlicer(options.sliceBytes!, (slice) => {
      if (fetching.has(id)) scope.postMessage({ id, slice })
    })
    const reader = body.getReader()
    let bytes = 0
    try {
      for (;;) {
        stillComing()
        const { done, value } = await reader.read()
        if (done) break
        bytes += value.byteLength
        slicer.push(decoder.decode(value, { stream: true }))
      }
      slicer.push(decoder.decode())
    } catch (err) {
      // Not JSON, or the reading failed: the rest of the answer is not wanted.
      void reader.cancel().catch(() => {})
      throw err
    }
    const end = slicer.end()
    return 'sliced' in end ? end : { whole: end.whole, bytes }
  }

  scope.onmessage = (e) => {
    const message = e.data
    if ('fetch' in message) {
      void fetchJob(message.id, message.args, message.fetch)
    } else if ('cancel' in message) {
      fetching.get(message.cancel)?.abort()
      fetching.delete(message.cancel)
      arriving.delete(message.cancel)
      const at = queue.findIndex((job) => job.id === message.cancel)
      if (at >= 0) queue.splice(at, 1)
    } else if ('chunks' in message) {
      const job = { id: message.id, args: message.args, chunks: [...message.chunks] }
      if (message.end) ready(job)
      else arriving.set(job.id, job)
    } else {
      const job = arriving.get(message.id)
      if (!job) return
      if ('chunk' in message) job.chunks.push(message.chunk)
      else ready(job)
    }
  }
  scope.postMessage({ ready: true })
}
