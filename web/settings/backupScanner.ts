// Reads a backup file's text as it arrives, one `notes` entry at a time: a
// backup of thousands of notes is hundreds of megabytes, and parsing it
// whole kept the import silent for many seconds and held the text and its
// parse at once. Only the top level (an object whose `notes` is an array)
// is scanned here, by hand; every entry and every other field is handed to
// JSON.parse as soon as its end is found, so whatever JSON.parse takes,
// this takes, and what it refuses fails with the parser's own error.
import { MISSING_NOTES_MESSAGE, planNote, planTags, type BackupNote, type BackupPlan, type BackupTag } from './backupFile'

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

const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09
const STRUCTURE = /["{}[\]]/g
const IN_STRING = /["\\]/g
const SCALAR_END = /[,\]}\s]/g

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
  private kind: 'container' | 'string' | 'scalar' = 'scalar'
  private depth = 0
  private inString = false
  private escaped = false
  private held: string[] = []
  /** Where the value being captured begins in the current piece (0 when it began in an earlier one). */
  private captureFrom = 0

  private notes: BackupNote[] = []
  private notesChars = 0
  private fresh = false
  private notesIsArray = false
  private tags: unknown = undefined
  private skipped = 0

  /** Takes the next piece of the text. Throws the parser's error where the text stops being JSON. */
  push(text: string): void {
    let i = 0
    while (i < text.length) {
      if (this.mode === 'capture') {
        i = this.scan(text, i)
        continue
      }
      const c = text.charCodeAt(i)
      if (isSpace(c)) {
        i++
        continue
      }
      i = this.step(text, i)
    }
    // A value that goes on in the next piece: its part in this one is kept.
    if (this.mode === 'capture') this.held.push(text.slice(this.captureFrom))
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
    if (this.mode === 'capture' && this.kind === 'scalar') this.complete(this.held.join(''))
    if (this.mode === 'capture') JSON.parse(this.held.join(''))
    if (this.mode !== 'done') JSON.parse(this.skeleton)
    if (!this.notesIsArray) throw new Error(MISSING_NOTES_MESSAGE)
    const tags = planTags(this.tags)
    return { notes: this.takeNotes(), tags: tags.tags, skipped: this.skipped + tags.skipped }
  }

  /** The whole plan of a text (small files, tests). */
  static plan(pieces: Iterable<string>): BackupPlan {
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

  /** One character of the top level's punctuation at `i`; gives where to go on. */
  private step(text: string, i: number): number {
    const ch = text[i]
    switch (this.mode) {
      case 'start':
        if (ch === '{') return this.punct('{', 'first-key', i)
        return this.begin('top', text, i)
      case 'first-key':
        if (ch === '}') return this.punct('}', 'done', i)
      // falls through
      case 'key':
        if (ch === '"') return this.begin('key', text, i)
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
        return this.begin('field', text, i)
      case 'after-field':
        if (ch === ',') return this.punct(',', 'key', i)
        if (ch === '}') return this.punct('}', 'done', i)
        break
      case 'first-entry':
        if (ch === ']') return this.punct(']', 'after-field', i)
        return this.begin('entry', text, i)
      case 'entry':
        return this.begin('entry', text, i)
      case 'after-entry':
        if (ch === ',') return this.punct(',', 'entry', i)
        if (ch === ']') return this.punct(']', 'after-field', i)
        break
    }
    return this.refuse(text, i)
  }

  private punct(ch: string, next: Mode, i: number): number {
    this.skeleton += ch
    this.mode = next
    return i + 1
  }

  /** Starts looking for the end of the value that begins at `i`. */
  private begin(target: Target, text: string, i: number): number {
    const ch = text[i]
    this.target = target
    this.held = []
    this.captureFrom = i
    this.depth = 0
    this.inString = false
    this.escaped = false
    if (ch === '{' || ch === '[') {
      this.kind = 'container'
      this.depth = 1
    } else if (ch === '"') {
      this.kind = 'string'
      this.inString = true
    } else if (/[-0-9tfn]/.test(ch)) {
      this.kind = 'scalar'
    } else {
      return this.refuse(text, i)
    }
    this.mode = 'capture'
    return this.kind === 'scalar' ? i : i + 1
  }

  /** Looks for the end of the value being captured, from `i`; gives where to go on. */
  private scan(text: string, i: number): number {
    if (this.kind === 'scalar') {
      SCALAR_END.lastIndex = i
      const m = SCALAR_END.exec(text)
      if (!m) return text.length
      this.finish(text, m.index)
      return m.index
    }
    while (i < text.length) {
      if (this.escaped) {
        this.escaped = false
        i++
        continue
      }
      if (this.inString) {
        IN_STRING.lastIndex = i
        const m = IN_STRING.exec(text)
        if (!m) return text.length
        i = m.index + 1
        if (m[0] === '\\') {
          this.escaped = true
          continue
        }
        this.inString = false
        if (this.kind === 'string') {
          this.finish(text, i)
          return i
        }
        continue
      }
      STRUCTURE.lastIndex = i
      const m = STRUCTURE.exec(text)
      if (!m) return text.length
      i = m.index + 1
      const ch = m[0]
      if (ch === '"') this.inString = true
      else if (ch === '{' || ch === '[') this.depth++
      else if (--this.depth === 0) {
        this.finish(text, i)
        return i
      }
    }
    return i
  }

  /** The captured value ends before `end` in `text`. */
  private finish(text: string, end: number): void {
    const piece = text.slice(this.captureFrom, end)
    const value = this.held.length ? this.held.join('') + piece : piece
    this.held = []
    this.captureFrom = end
    this.complete(value)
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

  /** Fails with the parser's own error for the top level as read so far, up to the character at `i`. */
  private refuse(text: string, i: number): never {
    JSON.parse(this.skeleton + text.slice(i, i + 32))
    // The parser took what the scanner did not: still not a backup it can read.
    throw new SyntaxError(`Unexpected token in JSON at position ${this.skeleton.length}`)
  }
}
