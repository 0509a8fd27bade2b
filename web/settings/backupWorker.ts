// One job per worker, for the backup's large JSON work: the page hands over
// the input and gets the result or the error's message back. A job whose
// result is large sends it ahead in parts, so that taking it in never holds
// the page's thread for long. Where no worker can start, the same work runs
// on the page's thread.

interface WorkerReply<O> {
  value?: O
  part?: unknown
  error?: string
}

/** Hands a part of the result to the page as soon as it is ready. */
export type SendPart = (part: unknown) => void

/** The worker's side: answers the one message it gets. */
export function answerInWorker<I, O>(work: (input: I, send: SendPart) => O | Promise<O>): void {
  self.onmessage = async (e: MessageEvent<I>) => {
    try {
      const send: SendPart = (part) => self.postMessage({ part } satisfies WorkerReply<O>)
      self.postMessage({ value: await work(e.data, send) } satisfies WorkerReply<O>)
    } catch (err) {
      self.postMessage({ error: err instanceof Error ? err.message : String(err) } satisfies WorkerReply<O>)
    }
  }
}

/**
 * The page's side: runs `work` in the worker that `start` makes (the
 * `new Worker(new URL(...))` call stays with the caller, where the build
 * finds it), or on this thread when workers are missing or fail to start.
 * Parts the work sends ahead go to `take`, in order, before the result.
 */
export function runInWorker<I, O>(
  start: () => Worker,
  input: I,
  work: (input: I, send: SendPart) => O | Promise<O>,
  fallbackError: string,
  take: SendPart = () => {},
): Promise<O> {
  const here = () => Promise.resolve().then(() => work(input, take))
  if (typeof Worker === 'undefined') return here()
  return new Promise((resolve, reject) => {
    const worker = start()
    let started = false
    worker.onmessage = (e: MessageEvent<WorkerReply<O>>) => {
      started = true
      if ('part' in e.data) return take(e.data.part)
      worker.terminate()
      if (e.data.error === undefined) resolve(e.data.value as O)
      else reject(new Error(e.data.error || fallbackError))
    }
    worker.onerror = (e) => {
      worker.terminate()
      e.preventDefault()
      // A worker that cannot start leaves the work to this thread; one that
      // failed half-way has sent parts already.
      if (started) reject(new Error(fallbackError))
      else here().then(resolve, reject)
    }
    worker.postMessage(input)
  })
}
