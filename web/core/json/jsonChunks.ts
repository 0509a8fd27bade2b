// A JSON body from the chunks it came in, the same on the page and in the
// JSON worker: decoded as one UTF-8 stream (a chunk may end inside a
// character), an empty body being an empty object.

/**
 * The body's JSON value. Fails with SyntaxError when it is not JSON. Empties
 * `chunks` once they are decoded, so that a large body's bytes can go
 * before its text is parsed.
 */
export function parseJsonChunks(chunks: (ArrayBuffer | Uint8Array)[]): unknown {
  const decoder = new TextDecoder()
  let text = ''
  for (const chunk of chunks) text += decoder.decode(chunk, { stream: true })
  text += decoder.decode()
  chunks.length = 0
  return text === '' ? {} : JSON.parse(text)
}
