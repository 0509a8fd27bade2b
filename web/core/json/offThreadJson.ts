// JSON answers large enough to stall the page (a list of ten thousand notes,
// a broad search) are parsed by a worker; smaller ones, and every answer
// where no worker can run, are parsed here as before. A reader may have its
// worker also digest the value (rank a search and keep the few hits shown),
// so that only the digest comes back to the page: taking in a 6 MB answer,
// even in slices, and collecting its garbage holds the page's thread. Given
// a reply's stream, a reader hands the worker the bytes as they arrive, so
// the page never holds a large body whole either; or the worker makes the
// request itself, and no byte of the answer passes through the page.
import type { ReplyBody } from '../client/apiClient'
import { timedOutError } from '../client/httpError'
import { parseJsonChunks } from './jsonChunks'
import type { FetchRequest } from './jsonWorkerJobs'

export type WorkerRequestInit = FetchRequest['init']
/** What a request made by the worker gives: the digest of a successful answer, or a refusal to read as any answer. */
export type WorkerAnswer<R> = { value: R } | { status: number; text: string }

export const OFF_THREAD_BYTES = 512 * 1024

export interface JsonReaderOptions<A, R> {
  /** Starts the reader's worker: the `new Worker(new URL(...))` call stays with the caller, where the build finds it. */
  start: () => Worker
  /** What the worker does with the parsed value; done here for small bodies and where no worker runs. */
  digest: (value: unknown, args: A) => R
  /** Bodies of at least this many bytes go to the worker. */
  minBytes?: number
}

/**
 * Reads a body into the digest of its JSON value; an empty body is an empty
 * object. Fails with SyntaxError when it is not JSON, and with the signal's
 * reason once the signal fires: a job the worker has not begun is dropped.
 */
export type JsonReader<A, R> = (body: ArrayBuffer | ReplyBody, args: A, signal?: AbortSignal) => Promise<R>

/**
 * Has the worker make `request` and read its answer; null when no worker
 * can run (the caller then makes the request itself). Fails as the
 * transport does: `Request timed out` when the answer or a piece of it is
 * late, a TypeError when the request cannot be made, SyntaxError when a
 * successful answer is not JSON, the signal's reason once it fires.
 */
export type JsonFetcher<A, R> = (request: FetchRequest, args: A, signal?: AbortSignal, onSlice?: (items: unknown[]) => void) => Promise<WorkerAnswer<R> | null>

type Pending = { parts: unknown[]; resolve: (value: unknown) => void; reject: (e: unknown) => void; onSlice?: (items: unknown[]) => void }
type Reply = {
  id: number
  value?: unknown
  slice?: unknown[]
  end?: true
  error?: string
  refused?: { status: number; text: string }
  timedOut?: true
  failed?: string
}

/** A chunk's bytes as a buffer of their own, to hand over without a copy where they have one already. */
function ownBuffer(chunk: Uint8Array): ArrayBuffer {
  const whole = chunk.byteOffset === 0 && chunk.byteLength === chunk.buffer.byteLength && chunk.buffer instanceof ArrayBuffer
  return whole ? (chunk.buffer as ArrayBuffer) : (chunk.slice().buffer as ArrayBuffer)
}

export function jsonReader<A, R>(options: JsonReaderOptions<A, R>): JsonReader<A, R> {
  return jsonWorker(options).read
}

/** A JSON reader and, over the same worker, the requests it makes itself. */
export function jsonWorker<A, R>({ start, digest, minBytes = OFF_THREAD_BYTES }: JsonReaderOptions<A, R>): { read: JsonReader<A, R>; fetch: JsonFetcher<A, R> } {
  let worker: Promise<Worker | null> | null = null
  const pending = new Map<number, Pending>()
  let nextId = 1

  /** The reader's worker once it has started, or null when none can run. */
  function started(): Promise<Worker | null> {
    return (worker ??= new Promise((resolve) => {
      let w: Worker
      try {
        if (typeof Worker === 'undefined') return resolve(null)
        w = start()
      } catch {
        return resolve(null)
      }
      let ready = false
      w.onmessage = (e: MessageEvent<Reply & { ready?: true }>) => {
        if (e.data.ready) {
          ready = true
          resolve(w)
          return
        }
        settle(e.data)
      }
      // A worker that cannot load fails before it is ready: read here from then on.
      w.onerror = (e) => {
        e.preventDefault?.()
        if (ready) return failAll(new Error('The JSON worker stopped'))
        w.terminate()
        resolve(null)
      }
    }))
  }

  function settle(reply: Reply): void {
    const job = pending.get(reply.id)
    if (!job) return
    if (reply.slice) {
      for (const item of reply.slice) job.parts.push(item)
      try {
        job.onSlice?.(reply.slice)
      } catch (e) {
        console.error('Taking in a slice of a list failed:', e)
      }
      return
    }
    pending.delete(reply.id)
    if (reply.error !== undefined) job.reject(new SyntaxError(reply.error))
    else if (reply.timedOut) job.reject(timedOutError())
    else if (reply.failed !== undefined) job.reject(new TypeError(reply.failed))
    else if (reply.refused) job.resolve(reply.refused)
    else if (reply.end) job.resolve({ value: job.parts })
    else job.resolve({ value: reply.value })
  }

  function failAll(e: Error): void {
    for (const job of pending.values()) job.reject(e)
    pending.clear()
    worker = Promise.resolve(null)
  }

  /**
   * Hands the worker a job: the chunks read so far, then, from `rest`, each
   * chunk as it arrives. Called off when the signal fires or the stream fails.
   */
  function inWorker(w: Worker, head: Uint8Array[], rest: ReadableStreamDefaultReader<Uint8Array> | null, args: A, signal?: AbortSignal): Promise<R> {
    return posted<{ value: R }>(w, signal, (id, cancel) => {
      const buffers = head.map(ownBuffer)
      w.postMessage({ id, args, chunks: buffers, end: rest === null }, buffers)
      if (!rest) return
      void (async () => {
        try {
          for (;;) {
            const { done: finished, value } = await rest.read()
            if (!pending.has(id)) return
            if (finished) break
            const buffer = ownBuffer(value)
            w.postMessage({ id, chunk: buffer }, [buffer])
          }
          w.postMessage({ id, end: true })
        } catch (e) {
          cancel(signal?.aborted ? signal.reason : e)
        }
      })()
    }, () => void rest?.cancel().catch(() => {})).then((answer) => answer.value)
  }

  /**
   * A job for the worker, sent by `post`; its answer, or the signal's
   * reason once the signal fires (the worker is told to drop the job, and
   * `dropped` is called).
   */
  function posted<T>(
    w: Worker,
    signal: AbortSignal | undefined,
    post: (id: number, cancel: (reason: unknown) => void) => void,
    dropped = () => {},
    onSlice?: (items: unknown[]) => void,
  ): Promise<T> {
    const id = nextId++
    return new Promise<T>((resolve, reject) => {
      const cancel = (reason: unknown) => {
        if (!pending.delete(id)) return
        signal?.removeEventListener('abort', onAbort)
        w.postMessage({ cancel: id })
        dropped()
        reject(reason)
      }
      const onAbort = () => cancel(signal!.reason)
      const done = <V>(f: (v: V) => void) => (v: V) => {
        signal?.removeEventListener('abort', onAbort)
        f(v)
      }
      pending.set(id, { parts: [], resolve: done(resolve as (v: unknown) => void), reject: done(reject), onSlice })
      signal?.addEventListener('abort', onAbort, { once: true })
      post(id, cancel)
    })
  }

  const fetchInWorker: JsonFetcher<A, R> = async (request, args, signal, onSlice) => {
    signal?.throwIfAborted()
    const w = await started()
    signal?.throwIfAborted()
    if (!w) return null
    return posted<WorkerAnswer<R>>(w, signal, (id) => w.postMessage({ id, args, fetch: request }), undefined, onSlice)
  }

  const read: JsonReader<A, R> = async (body, args, signal) => {
    signal?.throwIfAborted()
    if (body instanceof ArrayBuffer || body.body === null) {
      const bytes = body instanceof ArrayBuffer ? body : await body.arrayBuffer()
      const w = bytes.byteLength >= minBytes ? await started() : null
      signal?.throwIfAborted()
      return w ? inWorker(w, [new Uint8Array(bytes)], null, args, signal) : digest(parseJsonChunks([new Uint8Array(bytes)]), args)
    }
    // Up to `minBytes` the body stays here: a small one is parsed here at its end.
    const reader = body.body.getReader()
    const head: Uint8Array[] = []
    let size = 0
    while (size < minBytes) {
      const { done, value } = await reader.read()
      if (done) return digest(parseJsonChunks(head), args)
      head.push(value)
      size += value.byteLength
    }
    const w = await started()
    signal?.throwIfAborted()
    if (w) return inWorker(w, head, reader, args, signal)
    for (;;) {
      const { done, value } = await reader.read()
      if (done) return digest(parseJsonChunks(head), args)
      head.push(value)
    }
  }
  return { read, fetch: fetchInWorker }
}

const plainJson = jsonWorker<undefined, unknown>({
  start: () => new Worker(new URL('./jsonParseWorker.ts', import.meta.url), { type: 'module' }),
  digest: (value) => value,
})

/** The JSON value of a body; an empty body is an empty object. Fails with SyntaxError when it is not JSON. */
export function parseJsonBody(body: ArrayBuffer): Promise<unknown> {
  return plainJson.read(body, undefined)
}

/**
 * Has the JSON worker make a request and parse its answer (see
 * `JsonFetcher`); null where no worker runs. A list answer's items also go
 * to `onSlice` as they arrive, in slices, before the answer resolves.
 */
export function fetchJsonInWorker(request: FetchRequest, signal?: AbortSignal, onSlice?: (items: unknown[]) => void): Promise<WorkerAnswer<unknown> | null> {
  return plainJson.fetch(request, undefined, signal, onSlice)
}
