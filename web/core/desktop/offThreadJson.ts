// JSON answers large enough to stall the page (a list of ten thousand notes,
// a broad search) are parsed by a worker; smaller ones, and every answer
// where no worker can run, are parsed here as before. A reader may have its
// worker also digest the value (rank a search and keep the few hits shown),
// so that only the digest comes back to the page: taking in a 6 MB answer,
// even in slices, and collecting its garbage holds the page's thread.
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
export type JsonReader<A, R> = (body: ArrayBuffer, args: A, signal?: AbortSignal) => Promise<R>

type Pending = { parts: unknown[]; resolve: (value: unknown) => void; reject: (e: unknown) => void }
type Reply = { id: number; value?: unknown; slice?: unknown[]; end?: true; error?: string }

function parseHere(body: ArrayBuffer): unknown {
  const text = new TextDecoder().decode(body)
  return text === '' ? {} : JSON.parse(text)
}

export function jsonReader<A, R>({ start, digest, minBytes = OFF_THREAD_BYTES }: JsonReaderOptions<A, R>): JsonReader<A, R> {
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
      return
    }
    pending.delete(reply.id)
    if (reply.error !== undefined) job.reject(new SyntaxError(reply.error))
    else if (reply.end) job.resolve(job.parts)
    else job.resolve(reply.value)
  }

  function failAll(e: Error): void {
    for (const job of pending.values()) job.reject(e)
    pending.clear()
    worker = Promise.resolve(null)
  }

  return async (body, args, signal) => {
    signal?.throwIfAborted()
    const w = body.byteLength >= minBytes ? await started() : null
    signal?.throwIfAborted()
    if (!w) return digest(parseHere(body), args)
    const id = nextId++
    return new Promise<R>((resolve, reject) => {
      const cancel = () => {
        if (!pending.delete(id)) return
        w.postMessage({ cancel: id })
        reject(signal!.reason)
      }
      const done = <T>(f: (v: T) => void) => (v: T) => {
        signal?.removeEventListener('abort', cancel)
        f(v)
      }
      pending.set(id, { parts: [], resolve: done(resolve as (v: unknown) => void), reject: done(reject) })
      signal?.addEventListener('abort', cancel, { once: true })
      w.postMessage({ id, body, args }, [body])
    })
  }
}

const plainJson = jsonReader<undefined, unknown>({
  start: () => new Worker(new URL('./jsonParseWorker.ts', import.meta.url), { type: 'module' }),
  digest: (value) => value,
})

/** The JSON value of a body; an empty body is an empty object. Fails with SyntaxError when it is not JSON. */
export function parseJsonBody(body: ArrayBuffer): Promise<unknown> {
  return plainJson(body, undefined)
}
