// Parses large JSON answers away from the page's thread. A list comes back
// in slices of about CHUNK_BYTES of text each, so that taking one in never
// holds the page's thread for long.
const CHUNK_BYTES = 256 * 1024

interface Job {
  id: number
  body: ArrayBuffer
}

const scope = self as unknown as {
  postMessage(message: unknown): void
  onmessage: ((e: MessageEvent<Job>) => void) | null
}

scope.onmessage = (e) => {
  const { id, body } = e.data
  let value: unknown
  try {
    const text = new TextDecoder().decode(body)
    value = text === '' ? {} : JSON.parse(text)
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) })
    return
  }
  if (!Array.isArray(value) || body.byteLength <= CHUNK_BYTES) {
    scope.postMessage({ id, value })
    return
  }
  const per = Math.max(1, Math.floor((value.length * CHUNK_BYTES) / body.byteLength))
  for (let i = 0; i < value.length; i += per) scope.postMessage({ id, slice: value.slice(i, i + per) })
  scope.postMessage({ id, end: true })
}

scope.postMessage({ ready: true })
