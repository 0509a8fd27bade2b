// A JSON array's items, parsed while its text is still arriving: a slice
// goes out as soon as enough whole items are in, so that what reads the list
// (the sidebar of a large account) can draw its first part while the rest
// of the answer is on its way. Any other value is parsed once it is whole.

const OPEN_ARRAY = 0x5b // [
const CLOSE_ARRAY = 0x5d // ]
const OPEN_OBJECT = 0x7b // {
const CLOSE_OBJECT = 0x7d // }
const QUOTE = 0x22
const BACKSLASH = 0x5c
const COMMA = 0x2c

const isBlank = (text: string) => text.trim() === ''

export interface ArraySlicer {
  /** The next piece of the text; may call `emit` with the items it completes. */
  push(text: string): void
  /** The text is all in: the last items go out, or, for a value that is not an array, the value. Fails with SyntaxError. */
  end(): { whole: unknown } | { sliced: true }
}

/**
 * Cuts an array's text after an item once a slice holds at least
 * `sliceChars` characters, and hands each slice's items to `emit`. Every
 * item passes through `JSON.parse`, so text that is not JSON fails as it
 * would parsed whole (with SyntaxError), though possibly after some slices
 * went out.
 */
export function arraySlicer(sliceChars: number, emit: (items: unknown[]) => void): ArraySlicer {
  /** The text not handed out yet, from the current slice's first item. */
  let text = ''
  /** Scanned up to here in `text`. */
  let at = 0
  let mode: 'start' | 'array' | 'closed' | 'other' = 'start'
  let depth = 0
  let inString = false
  let escaped = false
  /** Items went out before the current slice: a blank rest means a comma with nothing after it. */
  let cutBefore = false

  function sendSlice(body: string): void {
    if (isBlank(body)) throw new SyntaxError('Unexpected "," in JSON array')
    emit(JSON.parse(`[${body}]`) as unknown[])
  }

  function scan(): void {
    for (let i = at; i < text.length; i++) {
      const c = text.charCodeAt(i)
      if (inString) {
        if (escaped) escaped = false
        else if (c === BACKSLASH) escaped = true
        else if (c === QUOTE) inString = false
        continue
      }
      if (c === QUOTE) inString = true
      else if (c === OPEN_ARRAY || c === OPEN_OBJECT) depth++
      else if (c === CLOSE_ARRAY || c === CLOSE_OBJECT) {
        depth--
        if (depth === 0) {
          const rest = text.slice(0, i)
          if (cutBefore || !isBlank(rest)) sendSlice(rest)
          text = text.slice(i + 1)
          at = 0
          mode = 'closed'
          return
        }
      } else if (c === COMMA && depth === 1) {
        if (i >= sliceChars) {
          sendSlice(text.slice(0, i))
          cutBefore = true
          text = text.slice(i + 1)
          i = -1
        }
      }
    }
    at = text.length
  }

  return {
    push(piece) {
      if (mode === 'other') {
        text += piece
        return
      }
      if (mode === 'closed') {
        if (!isBlank(piece)) throw new SyntaxError('Unexpected text after the JSON array')
        return
      }
      text += piece
      if (mode === 'start') {
        const first = text.trimStart()
        if (first === '') return
        if (first.charCodeAt(0) !== OPEN_ARRAY) {
          mode = 'other'
          return
        }
        mode = 'array'
        depth = 1
        text = first.slice(1)
        at = 0
      }
      scan()
      if ((mode as string) === 'closed' && !isBlank(text)) throw new SyntaxError('Unexpected text after the JSON array')
    },
    end() {
      if (mode === 'closed') return { sliced: true }
      if (mode === 'array') throw new SyntaxError('Unexpected end of JSON input')
      // An empty body is an empty object, as for a body parsed whole.
      return { whole: text === '' ? {} : JSON.parse(text) }
    },
  }
}
