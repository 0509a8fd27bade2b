// Reads a streamed response body line by line. Bytes are decoded as UTF-8
// incrementally, so a character split across two reads is decoded whole;
// each trimmed line is handed over before the next read.
import { LineBuffer } from './lineBuffer'

export interface ReadLinesOptions {
  /** Hand over the text after the last line feed when the body ends (the run stream does; the chat does not). */
  flushLast: boolean
  signal?: AbortSignal
}

/** Resolves when the body ends; rejects when reading fails. Stops quietly once `signal` aborted. */
export async function readLines(
  body: ReadableStream<Uint8Array>,
  onLine: (line: string) => void,
  { flushLast, signal }: ReadLinesOptions,
): Promise<void> {
  const reader = body.getReader()
  const decoder = new TextDecoder('utf-8')
  const lines = new LineBuffer()
  const aborted = () => signal?.aborted === true
  const onAbort = () => void reader.cancel().catch(() => undefined)
  signal?.addEventListener('abort', onAbort)
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (aborted()) return
      if (done) break
      for (const line of lines.feed(decoder.decode(value, { stream: true }))) {
        onLine(line.trim())
        if (aborted()) return
      }
    }
    const tail = lines.feed(decoder.decode())
    for (const line of tail) onLine(line.trim())
    if (flushLast) for (const line of lines.flush()) onLine(line.trim())
  } finally {
    signal?.removeEventListener('abort', onAbort)
    try {
      reader.releaseLock()
    } catch {
      // A reader still waiting on a cancelled read cannot be released; it is dropped with the body.
    }
  }
}
