// The backup file: what an export writes and what an import takes from it.
// Reading is defensive: a backup may come from anywhere, so entries of the
// wrong shape are skipped instead of failing the whole import, and only the
// fields an import uses are kept.
import type { ReplyBody } from '@/core/client/apiClient'
import type { Note, Tag } from '@/data/noteRecords'
import { isSpaceByte, JsonValueEnd } from '@/core/json/jsonValueEnd'

export const BACKUP_APP = 'Quorin'
export const BACKUP_VERSION = 1
export const JSON_FILTER = [{ name: 'JSON Files', extensions: ['json'] }]
export const MISSING_NOTES_MESSAGE = 'Invalid backup file: missing notes array'
/** What a file that is not JSON at all (a picture, a broken or cut-off file) gets said about it. */
export const NOT_A_BACKUP_MESSAGE = 'This file is not a Quorin backup: it is not readable as one (broken or cut off, or another kind of file).'
export const EXPORT_FAILED_MESSAGE = 'Failed to create backup'

export interface BackupFile {
  exported_at: string
  app: string
  version: number
  notes: Note[]
  tags: Tag[]
}

export function buildBackupFile(notes: Note[], tags: Tag[], now = new Date()): BackupFile {
  return { exported_at: now.toISOString(), app: BACKUP_APP, version: BACKUP_VERSION, notes, tags }
}

/** A value as JSON with two-space indentation, to stand `depth` levels deep in a larger text. */
export function nestedJson(value: unknown, depth: number): string {
  // JSON escapes line breaks inside strings, so every line break here is the layout's own.
  return (JSON.stringify(value, null, 2) ?? 'null').replaceAll('\n', '\n' + '  '.repeat(depth))
}

/** A list of entries already in their nested form, laid out as `JSON.stringify` lays out an array. */
function nestedList(entries: readonly string[], depth: number): string {
  if (entries.length === 0) return '[]'
  const inner = '\n' + '  '.repeat(depth + 1)
  return `[${inner}${entries.join(',' + inner)}\n${'  '.repeat(depth)}]`
}

/** A note or notebook as it stands in the file's `notes` array. */
export const noteEntryText = (note: unknown): string => nestedJson(note, 2)

/**
 * The file's text from its notes already in text form, in pieces that
 * joined are the same text as `JSON.stringify(file, null, 2)`. An export
 * turns each note into text as it arrives and lets the record go, so that
 * the whole account never stands in memory as objects and text at once; the
 * pieces are written one after another, so the file's text never stands in
 * memory whole either, and no single task lays out tens of megabytes.
 */
export function* backupPieces(exportedAt: string, noteEntries: readonly string[], tags: unknown): Generator<string> {
  yield `{\n  "exported_at": ${JSON.stringify(exportedAt)},\n  "app": ${JSON.stringify(BACKUP_APP)},\n  "version": ${BACKUP_VERSION},\n  "notes": `
  if (noteEntries.length === 0) yield '[]'
  else {
    // As nestedList lays them out, one entry at a time.
    for (let i = 0; i < noteEntries.length; i++) {
      yield i === 0 ? '[\n    ' : ',\n    '
      yield noteEntries[i]
    }
    yield '\n  ]'
  }
  const tagsText = Array.isArray(tags) ? nestedList(tags.map((t) => nestedJson(t, 2)), 1) : nestedJson(tags, 1)
  yield `,\n  "tags": ${tagsText}\n}`
}

/** The file's text whole (small files; an export writes the pieces). */
export function backupTextOf(exportedAt: string, noteEntries: readonly string[], tags: unknown): string {
  return [...backupPieces(exportedAt, noteEntries, tags)].join('')
}

export function backupText(file: BackupFile): string {
  return backupTextOf(file.exported_at, file.notes.map(noteEntryText), file.tags)
}

const COMMA = 0x2c
const OPEN_ARRAY = 0x5b
const CLOSE_ARRAY = 0x5d
const listError = () => new SyntaxError('The note list is not valid JSON')
const EMPTY = new Uint8Array(0)
/** Pieces are taken a slice at a time, and the page's thread is let go between slices now and then. */
const SLICE_BYTES = 1024 * 1024
const SLICES_FOR_MS = 30

/**
 * The note list answer of an export, read as its bytes arrive: each entry's
 * id, and where the entry lies in the answer. The list carries every note's
 * content, hundreds of megabytes on a large account, and only a note whose
 * own request fails needs its entry: so the answer is kept as the bytes it
 * came in, only the array's top level is followed here (JSON's structure is
 * all ASCII, and no byte of a longer UTF-8 character is taken for it), and
 * each entry is parsed once, for its id, and let go. Every piece is a short
 * task of its own.
 */
export class NoteListReader {
  readonly ids: string[] = []
  /** Start and end of each entry in the answer, two numbers per entry. */
  private readonly spans: number[] = []
  private readonly pieces: Uint8Array[] = []
  /** Where each piece begins in the answer. */
  private readonly pieceStarts: number[] = []
  private size = 0
  private readonly decoder = new TextDecoder()
  /** Entries let go (1), once the list has ended. */
  private released: Uint8Array | null = null
  /** The first entry not let go, and the first piece still held. */
  private firstNeeded = 0
  private firstHeld = 0

  private state: 'start' | 'list' | 'done' = 'start'
  /** Inside the list: an entry or its end is expected (true), or a comma or the end (false). */
  private wantEntry = true
  private afterComma = false
  /** Where the entry being read begins in the answer; -1 between entries. */
  private entryStart = -1
  private readonly entryEnd = new JsonValueEnd()

  /** Bytes taken so far. */
  get bytes(): number {
    return this.size
  }

  /** Bytes of the answer still held. */
  get heldBytes(): number {
    let held = 0
    for (let k = this.firstHeld; k < this.pieces.length; k++) held += this.pieces[k].length
    return held
  }

  /**
   * Entry `index` will not be asked for again. The pieces that hold only
   * entries let go are dropped: an export takes the notes in the list's
   * order, so the list shrinks as the notes' own answers come in, and the
   * two are never held whole at once.
   */
  release(index: number): void {
    this.released ??= new Uint8Array(this.ids.length)
    this.released[index] = 1
    while (this.firstNeeded < this.ids.length && this.released[this.firstNeeded]) this.firstNeeded++
    const keepFrom = this.firstNeeded < this.ids.length ? this.spans[2 * this.firstNeeded] : this.size
    while (this.firstHeld < this.pieces.length && this.pieceStarts[this.firstHeld] + this.pieces[this.firstHeld].length <= keepFrom) {
      this.pieces[this.firstHeld++] = EMPTY
    }
  }

  /** Takes the next piece. Throws where the answer stops being a JSON list. */
  push(piece: Uint8Array): void {
    const base = this.size
    this.pieces.push(piece)
    this.pieceStarts.push(base)
    this.size += piece.length
    let i = 0
    while (i < piece.length) {
      if (this.entryStart >= 0) {
        const end = this.entryEnd.find(piece, i)
        if (end < 0) return
        this.finish(base + end)
        // After a number or literal, the byte that ended it is read again, between entries.
        i = end
        continue
      }
      const c = piece[i]
      if (isSpaceByte(c)) {
        i++
        continue
      }
      if (this.state === 'start') {
        // An answer that is no list at all (an error object, say).
        if (c !== OPEN_ARRAY) throw new Error(EXPORT_FAILED_MESSAGE)
        this.state = 'list'
      } else if (this.state === 'done') {
        throw listError()
      } else if (c === CLOSE_ARRAY) {
        if (this.afterComma) throw listError()
        this.state = 'done'
      } else if (c === COMMA) {
        if (this.wantEntry) throw listError()
        this.wantEntry = true
        this.afterComma = true
      } else {
        if (!this.wantEntry || !this.entryEnd.begin(c)) throw listError()
        this.wantEntry = false
        this.afterComma = false
        this.entryStart = base + i
      }
      i++
    }
  }

  /** Checks that the answer ended where the list did. */
  end(): void {
    if (this.state !== 'done') throw listError()
  }

  private finish(end: number): void {
    const entry: unknown = JSON.parse(this.decoder.decode(this.slice(this.entryStart, end)))
    this.ids.push(String(isObject(entry) ? entry.id : entry))
    this.spans.push(this.entryStart, end)
    this.entryStart = -1
  }

  private slice(start: number, end: number): Uint8Array {
    // The piece that holds `start`: the last one that begins at or before it.
    let lo = 0
    let hi = this.pieces.length - 1
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1
      if (this.pieceStarts[mid] <= start) lo = mid
      else hi = mid - 1
    }
    const first = this.pieces[lo]
    const from = start - this.pieceStarts[lo]
    if (from + (end - start) <= first.length) return first.subarray(from, from + (end - start))
    const joined = new Uint8Array(end - start)
    for (let k = lo, at = 0; at < joined.length; k++) {
      const piece = this.pieces[k]
      const part = piece.subarray(k === lo ? from : 0, Math.min(piece.length, (k === lo ? from : 0) + joined.length - at))
      joined.set(part, at)
      at += part.length
    }
    return joined
  }

  /** Entry `index` as the list gave it. */
  entry(index: number): unknown {
    return JSON.parse(this.decoder.decode(this.slice(this.spans[2 * index], this.spans[2 * index + 1])))
  }
}

/**
 * Reads a note list answer, piece by piece where the reply comes as a
 * stream, calling `progress` with the bytes read so far.
 */
export async function readNoteList(reply: ReplyBody, progress: (bytes: number) => void = () => {}): Promise<NoteListReader> {
  const list = new NoteListReader()
  if (!reply.body) {
    list.push(new Uint8Array(await reply.arrayBuffer()))
  } else {
    const pieces = reply.body.getReader()
    let since = performance.now()
    for (;;) {
      const { done, value } = await pieces.read()
      if (done) break
      // A piece can be tens of megabytes when the page was busy while they came.
      for (let at = 0; at < value.length; at += SLICE_BYTES) {
        list.push(value.subarray(at, at + SLICE_BYTES))
        if (performance.now() - since < SLICES_FOR_MS) continue
        progress(list.bytes)
        await new Promise((resolve) => setTimeout(resolve, 0))
        since = performance.now()
      }
      progress(list.bytes)
    }
  }
  list.end()
  return list
}

/** "quorin-backup-YYYY-MM-DD.json" in the local date. */
export function backupFileName(now = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0')
  return `quorin-backup-${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}.json`
}

/** A tag entry an import can create. */
export interface BackupTag {
  id: string | null
  name: string
  color: string | null
}

/** A note entry an import can create. */
export interface BackupNote {
  id: string | null
  type: string
  title: string
  content: string
  parent_id: string | null
  tagIds: string[]
}

export interface BackupPlan {
  notes: BackupNote[]
  /** Absent when the file has no tags array. */
  tags: BackupTag[] | null
  /** Entries left out for their shape (not objects, tags without a name). */
  skipped: number
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)

/** An id as a map key: text or a number, anything else is no id. */
function idOf(value: unknown): string | null {
  if (typeof value === 'string' && value !== '') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return null
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

/** A `notes` entry as the import creates it; null for an entry that is no object. */
export function planNote(entry: unknown): BackupNote | null {
  if (!isObject(entry)) return null
  const tagIds = Array.isArray(entry.tags)
    ? entry.tags.map((t) => (isObject(t) ? idOf(t.id) : null)).filter((id): id is string => id !== null)
    : []
  return {
    id: idOf(entry.id),
    type: typeof entry.type === 'string' && entry.type !== '' ? entry.type : 'note',
    title: text(entry.title),
    content: text(entry.content),
    parent_id: idOf(entry.parent_id),
    tagIds,
  }
}

/** The `tags` an import creates (null when the file has no tags array), and how many entries were left out. */
export function planTags(tags: unknown): { tags: BackupTag[] | null; skipped: number } {
  if (!Array.isArray(tags)) return { tags: null, skipped: 0 }
  const planned: BackupTag[] = []
  let skipped = 0
  for (const entry of tags) {
    if (!isObject(entry) || typeof entry.name !== 'string' || entry.name.trim() === '') {
      skipped++
      continue
    }
    planned.push({ id: idOf(entry.id), name: entry.name, color: typeof entry.color === 'string' ? entry.color : null })
  }
  return { tags: planned, skipped }
}

/**
 * The entries of a parsed backup an import works through. Throws the
 * missing-notes error when `notes` is not an array.
 */
export function backupPlan(parsed: unknown): BackupPlan {
  const notes = isObject(parsed) ? parsed.notes : undefined
  if (!Array.isArray(notes)) throw new Error(MISSING_NOTES_MESSAGE)
  const plan: BackupPlan = { notes: [], tags: null, skipped: 0 }
  for (const entry of notes) {
    const note = planNote(entry)
    if (note) plan.notes.push(note)
    else plan.skipped++
  }
  const tags = planTags(isObject(parsed) ? parsed.tags : undefined)
  plan.tags = tags.tags
  plan.skipped += tags.skipped
  return plan
}

/** Parses the file's text; a file that is not JSON fails with the parser's own message. */
export function readBackup(textOfFile: string): BackupPlan {
  return backupPlan(JSON.parse(textOfFile))
}
