// The worker's side of a JSON reader (offThreadJson.ts): parse a body, digest
// the value, send the result back. Jobs wait in a queue and begin only after
// the messages already sent to the worker are in, so that a job the page has
// given up on (a search for text no longer in the field) is dropped before
// it costs a parse.

interface Job {
  id: number
  body: ArrayBuffer
  args: unknown
}

/** The worker's global scope, or a stand-in for it. */
export interface WorkerScope {
  postMessage(message: unknown): void
  onmessage: ((e: MessageEvent<Job | { cancel: number }>) => void) | null
}

export interface JsonJobOptions {
  /** A list whose body is larger goes back in slices of about this much text, so that taking one in never holds the page for long. */
  sliceBytes?: number
}

export function serveJsonJobs<A>(digest: (value: unknown, args: A) => unknown, options: JsonJobOptions = {}, scope: WorkerScope = self as unknown as WorkerScope): void {
  const queue: Job[] = []
  let scheduled = false

  function run(job: Job): void {
    const { id, body } = job
    let value: unknown
    try {
      const text = new TextDecoder().decode(body)
      value = digest(text === '' ? {} : JSON.parse(text), job.args as A)
    } catch (err) {
      scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) })
      return
    }
    const { sliceBytes } = options
    if (sliceBytes === undefined || !Array.isArray(value) || body.byteLength <= sliceBytes) {
      scope.postMessage({ id, value })
      return
    }
    const per = Math.max(1, Math.floor((value.length * sliceBytes) / body.byteLength))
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

  scope.onmessage = (e) => {
    const message = e.data
    if ('cancel' in message) {
      const at = queue.findIndex((job) => job.id === message.cancel)
      if (at >= 0) queue.splice(at, 1)
      return
    }
    queue.push(message)
    schedule()
  }
  scope.postMessage({ ready: true })
}
