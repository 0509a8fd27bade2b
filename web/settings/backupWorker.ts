// One job per worker, for the backup's large JSON work: the page hands over
// the input and gets the result or the error's message back. Where no worker
// can start, the same work runs on the page's thread.

interface WorkerReply<O> {
  value?: O
  error?: string
}

/** The worker's side: answers the one message it gets. */
export function answerInWorker<I, O>(work: (input: I) => O | Promise<O>): void {
  self.onmessage = async (e: MessageEvent<I>) => {
    try {
      self.postMessage({ value: await work(e.data) } satisfies WorkerReply<O>)
    } catch (err) {
      self.postMessage({ error: err instanceof Error ? err.message : String(err) } satisfies WorkerReply<O>)
    }
  }
}

/**
 * The page's side: runs `work` in the worker that `start` makes (the
 * `new Worker(new URL(...))` call stays with the caller, where the build
 * finds it), or on this thread when workers are missing or fail to start.
 */
export function runInWorker<I, O>(start: () => Worker, input: I, work: (input: I) => O | Promise<O>, fallbackError: string): Promise<O> {
  const here = () => Promise.resolve().then(() => work(input))
  if (typeof Worker === 'undefined') return here()
  return new Promise((resolve, reject) => {
    const worker = start()
    worker.onmessage = (e: MessageEvent<WorkerReply<O>>) => {
      worker.terminate()
      if (e.data.error === undefined) resolve(e.data.value as O)
      else reject(new Error(e.data.error || fallbackError))
    }
    worker.onerror = (e) => {
      worker.terminate()
      e.preventDefault()
      // A worker that cannot start leaves the work to this thread.
      here().then(resolve, reject)
    }
    worker.postMessage(input)
  })
}
