// Reads a backup file's bytes as they arrive, one `notes` entry at a time:
// a backup of thousands of notes is hundreds of megabytes, and parsing it
// whole kept the import silent for many seconds and held the text and its
// parse at once. Only the top level (an object whose `notes` is an array)
// is scanned here, by hand; every entry and every other field is decoded and
// handed to JSON.parse as soon as its end is found, so whatever JSON.parse
// takes, this takes, and what it refuses fails with the parser's own error.
// A file that is not UTF-8 is refused as such rather than read with
// replacement characters (an import would then create notes whose text
// quietly differs from the backup).
import { MISSING_NOTES_MESSAGE, planNote, planTags, type BackupNote, type BackupPlan, type BackupTag } from './backupFile'
import { isSpaceByte, JsonValueEnd } from '@/core/json/jsonValueEnd'

export const NOT_UTF8 = 'it is not a UTF-8 text file'

type Mode =
  | 'start' // before the top-level value
  | 'first-key' // after "{": a key or "}"
  | 'key' // after a comma between fields
  | 'colon'
  | 'field' // before a field's value
  | 'after-field' // "," or "}"
  | 'first-entry' // after the "[" of notes: an entry or "]"
  | 'entry' // after a comma between entries
  | 'after-entry' // "," or "]"
  | 'capture' // inside a value whose end is being looked for
  | 'done' // after the top-level value: only white space

type Target = 'top' | 'key' | 'field' | 'entry'

const utf8 = new TextDecoder('utf-8', { fatal: true })

/** The text of whole UTF-8 bytes; throws NOT_UTF8 for bytes that are no UTF-8. */
function textOf(bytes: Uint8Array): string {
  try {
    return utf8.decode(bytes)
  } catch {
    throw new Error(NOT_UTF8)
  }
}

function joined(parts: Uint8Array[]): Uint8Array {
  if (parts.length === 1) return parts[0]
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const part of parts) {
    all.set(part, at)
    at += part.length
  }
  return all
}

/** Notes read since they were last taken; `fresh`: drop those taken before (a later `notes` field replaces an earlier one). */
export interface NewNotes {
  fresh: boolean
  notes: BackupNote[]
  chars: number
}

export class BackupScanner {
  private mode: Mode = 'start'
  /** The top level so far with every value as 0: parsing it gives the parser's own error for the top level. */
  private skeleton = ''
  private key = ''

  // The value whose end is being looked for.
  private target: Target = 'top'
  private readonly valueEnd = new JsonValueEnd()
  /** Its bytes in the pieces before the current one. */
  private held: Uint8Array[] = []
  /** Where the value being captured begins in the current piece (0 when it began in an earlier one). */
  private captureFrom = 0

  private notes: BackupNote[] = []
  private notesChars = 0
  private fresh = false
  private notesIsArray = false
  private tags: unknown = undefined
  private skipped = 0

  /** Takes the next piece of the file. Throws NOT_UTF8 for bytes that are no UTF-8, the parser's error where the text stops being JSON. */
  push(bytes: Uint8Array): void {
    let i = 0
    while (i < bytes.length) {
      if (this.mode === 'capture') {
        i = this.scan(bytes, i)
        continue
      }
      if (isSpaceByte(bytes[i])) {
        i++
        continue
      }
      i = this.step(bytes, i)
    }
    // A value that goes on in the next piece: its part in this one is kept.
    if (this.mode === 'capture') this.held.push(bytes.slice(this.captureFrom))
    this.captureFrom = 0
  }

  /** The notes read since the last call. */
  takeNotes(): NewNotes {
    const taken = { fresh: this.fresh, notes: this.notes, chars: this.notesChars }
    this.notes = []
    this.notesChars = 0
    this.fresh = false
    return taken
  }

  /** Ends the text: the tags and the count of skipped entries, the notes not yet taken. */
  end(): { notes: NewNotes; tags: BackupTag[] | null; skipped: number } {
    if (this.mode === 'capture' && this.valueEnd.isScalar) this.complete(textOf(joined(this.held)))
    if (this.mode === 'capture') JSON.parse(textOf(joined(this.held)))
    if (this.mode !== 'done') JSON.parse(this.skeleton)
    if (!this.notesIsArray) throw new Error(MISSING_NOTES_MESSAGE)
    const tags = planTags(this.tags)
    return { notes: this.takeNotes(), tags: tags.tags, skipped: this.skipped + tags.skipped }
  }

  /** The whole plan of a file (small files, tests). */
  static plan(pieces: Iterable<Uint8Array>): BackupPlan {
    const scanner = new BackupScanner()
    const notes: BackupNote[] = []
    const take = ({ fresh, notes: more }: NewNotes) => {
      if (fresh) notes.length = 0
      for (const note of more) notes.push(note)
    }
    for (const piece of pieces) {
      scanner.push(piece)
      take(scanner.takeNotes())
    }
    const last = scanner.end()
    take(last.notes)
    return { notes, tags: last.tags, skipped: last.skipped }
  }

  /** One byte of the top level's punctuation at `i`; gives where to go on. */
  private step(bytes: Uint8Array, i: number): number {
    const ch = String.fromCharCode(bytes[i])
    switch (this.mode) {
      case 'start':
        if (ch === '{') return this.punct('{', 'first-key', i)
        return this.begin('top', bytes, i)
      case 'first-key':
        if (ch === '}') return this.punct('}', 'done', i)
      // falls through
      case 'key':
        if (ch === '"') return this.begin('key', bytes, i)
        break
      case 'colon':
        if (ch === ':') return this.punct(':', 'field', i)
        break
      case 'field':
        if (this.key === 'notes') {
          // A later `notes` replaces an earlier one, as in JSON.parse.
          this.fresh = true
          this.notes = []
          this.notesChars = 0
          this.notesIsArray = ch === '['
          if (ch === '[') return this.punct('[', 'first-entry', i)
        }
        return this.begin('field', bytes, i)
      case 'after-field':
        if (ch === ',') return this.punct(',', 'key', i)
        if (ch === '}') return this.punct('}', 'done', i)
        break
      case 'first-entry':
        if (ch === ']') return this.punct(']', 'after-field', i)
        return this.begin('entry', bytes, i)
      case 'entry':
        return this.begin('entry', bytes, i)
      case 'after-entry':
        if (ch === ',') return this.punct(',', 'entry', i)
        if (ch === ']') return this.punct(']', 'after-field', i)
        break
    }
    return this.refuse(bytes, i)
  }

  private punct(ch: string, next: Mode, i: number): number {
    this.skeleton += ch
    this.mode = next
    return i + 1
  }

  /** Starts looking for the end of the value that begins at `i`. */
  private begin(target: Target, bytes: Uint8Array, i: number): number {
    if (!this.valueEnd.begin(bytes[i])) return this.refuse(bytes, i)
    this.target = target
    this.held = []
    this.captureFrom = i
    this.mode = 'capture'
    return i + 1
  }

  /** Looks for the end of the value being captured, from `i`; gives where to go on. */
  private scan(bytes: Uint8Array, i: number): number {
    const end = this.valueEnd.find(bytes, i)
    if (end < 0) return bytes.length
    const piece = bytes.subarray(this.captureFrom, end)
    const value = this.held.length ? joined([...this.held, piece]) : piece
    this.held = []
    this.captureFrom = end
    this.complete(textOf(value))
    return end
  }

  private complete(valueText: string): void {
    const value: unknown = JSON.parse(valueText)
    switch (this.target) {
      case 'top':
        this.mode = 'done'
        this.skeleton += '0'
        return
      case 'key':
        this.key = value as string
        this.skeleton += valueText
        this.mode = 'colon'
        return
      case 'field':
        if (this.key === 'tags') this.tags = value
        this.skeleton += '0'
        this.mode = 'after-field'
        return
      case 'entry': {
        const note = planNote(value)
        if (note) {
          this.notes.push(note)
          this.notesChars += note.content.length + note.title.length + 64
        } else this.skipped++
        this.skeleton += '0'
        this.mode = 'after-entry'
      }
    }
  }

  /** Fails with the parser's own error for the top level as read so far, up to the byte at `i`. */
  private refuse(bytes: Uint8Array, i: number): never {
    // No byte beyond ASCII stands outside a value in JSON; one that begins no
    // UTF-8 character at all says what the file is.
    if (bytes[i] >= 0x80 && ![1, 2, 3, 4].some((n) => decodes(bytes.subarray(i, i + n)))) throw new Error(NOT_UTF8)
    JSON.parse(this.skeleton + new TextDecoder().decode(bytes.subarray(i, i + 32)))
    // The parser took what the scanner did not: still not a backup it can read.
    throw new SyntaxError(`Unexpected token in JSON at position ${this.skeleton.length}`)
  }
}

function decodes(bytes: Uint8Array): boolean {
  try {
    utf8.decode(bytes)
    return true
  } catch {
    return false
  }
}
