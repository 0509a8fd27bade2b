// Where a JSON value ends, found as its bytes arrive in pieces: a text of
// hundreds of megabytes (a backup's note list or file) is never held whole;
// its reader follows the top level by hand and hands every value to
// JSON.parse once its end has come. JSON's
// structure is all ASCII, and no byte of a longer UTF-8 character is taken
// for it, so the bytes are followed as they are, never decoded here.

const QUOTE = 0x22
const BACKSLASH = 0x5c
const COMMA = 0x2c
const OPEN_ARRAY = 0x5b
const CLOSE_ARRAY = 0x5d
const OPEN_OBJECT = 0x7b
const CLOSE_OBJECT = 0x7d

export const isSpaceByte = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09

/** A number, `true`, `false` or `null` begins with one of these. */
const isScalarStart = (c: number) => c === 0x2d || (c >= 0x30 && c <= 0x39) || c === 0x74 || c === 0x66 || c === 0x6e

/** Where `byte` next is in `bytes` from `from`; the length when it is not. */
function indexIn(bytes: Uint8Array, byte: number, from: number): number {
  const at = bytes.indexOf(byte, from)
  return at < 0 ? bytes.length : at
}

export class JsonValueEnd {
  private depth = 0
  private inString = false
  private escaped = false
  private scalar = false

  // Where the next backslash and the next quote are in the last piece looked
  // at, once looked for: most of a backup is the notes' text, which is run
  // through natively, and a piece holds many values.
  private piece: Uint8Array | null = null
  private slash = -1
  private quote = -1

  /** Starts a value whose first byte is `first`; false for a byte no value begins with. */
  begin(first: number): boolean {
    this.depth = 0
    this.inString = false
    this.escaped = false
    this.scalar = false
    if (first === OPEN_OBJECT || first === OPEN_ARRAY) this.depth = 1
    else if (first === QUOTE) this.inString = true
    else if (isScalarStart(first)) this.scalar = true
    else return false
    return true
  }

  /** A number or literal, which ends only at the byte after it (or at the end of the text). */
  get isScalar(): boolean {
    return this.scalar
  }

  /**
   * Follows the value begun in `piece` (or an earlier piece) from `from`:
   * the index just past its end, or -1 when it goes on past the piece. A
   * number or literal ends before the byte that ends it.
   */
  find(piece: Uint8Array, from: number): number {
    if (piece !== this.piece) {
      this.piece = piece
      this.slash = -1
      this.quote = -1
    }
    if (this.scalar) {
      for (let i = from; i < piece.length; i++) {
        const c = piece[i]
        if (isSpaceByte(c) || c === COMMA || c === CLOSE_ARRAY || c === CLOSE_OBJECT) return i
      }
      return -1
    }
    for (let i = from; i < piece.length; i++) {
      if (this.inString) {
        if (this.escaped) {
          this.escaped = false
          continue
        }
        if (this.slash < i) this.slash = indexIn(piece, BACKSLASH, i)
        if (this.quote < i) this.quote = indexIn(piece, QUOTE, i)
        if (this.slash < this.quote) {
          // The loop steps past the backslash, and the escaped byte is skipped.
          this.escaped = true
          i = this.slash
          continue
        }
        i = this.quote
        if (i === piece.length) return -1
        this.inString = false
        if (this.depth === 0) return i + 1
        continue
      }
      const c = piece[i]
      if (c === QUOTE) this.inString = true
      else if (c === OPEN_OBJECT || c === OPEN_ARRAY) this.depth++
      else if ((c === CLOSE_OBJECT || c === CLOSE_ARRAY) && --this.depth === 0) return i + 1
    }
    return -1
  }
}
