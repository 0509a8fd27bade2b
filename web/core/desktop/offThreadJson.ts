// JSON answers large enough to stall the page (a list of ten thousand notes,
// a broad search) are parsed by a worker; smaller ones, and every answer
// where no worker can run, are parsed here as before.
export const OFF_THREAD_BYTES = 512 * 1024

type Pending = { parts: unknown[]; resolve: (value: unknown) => void; reject: (e: unknown) => void }
type Reply = { id: number; value?: unknown; slice?: unknown[]; end?: true; error?: string }

let worker: Promise<Worker | null> | null = null
const pending = new Map<number, Pending>()
let nextId = 1

/** The page's parsing worker once it has started, or null when none can run. */
function parser(): Promise<Worker | null> {
  return (worker ??= new Promise((resolve) => {
    let w: Worker
    try {
      if (typeof Worker === 'undefined') return resolve(null)
      w = new Worker(new URL('./jsonParseWorker.ts', import.meta.url), { type: 'module' })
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
    // A worker that cannot load fails before it is ready: parse here from then on.
    w.onerror = (e) => {
      e.preventDefault?.()
      if (ready) return failAll(new Error('The JSON parser stopped'))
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

/** The JSON value of a body; an empty body is an empty object. Fails with SyntaxError when it is not JSON. */
export async function parseJsonBody(body: ArrayBuffer): Promise<unknown> {
  const w = body.byteLength >= OFF_THREAD_BYTES ? await parser() : null
  if (!w) {
    const text = new TextDecoder().decode(body)
    return text === '' ? {} : JSON.parse(text)
  }
  const id = nextId++
  return new Promise((resolve, reject) => {
    pending.set(id, { parts: [], resolve, reject })
    w.postMessage({ id, body }, [body])
  })
}
