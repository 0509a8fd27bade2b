// The backup file: what an export writes and what an import takes from it.
// Reading is defensive: a backup may come from anywhere, so entries of the
// wrong shape are skipped instead of failing the whole import, and only the
// fields an import uses are kept.
import type { Note, Tag } from '@/data/noteRecords'

export const BACKUP_APP = 'Quorin'
export const BACKUP_VERSION = 1
export const JSON_FILTER = [{ name: 'JSON Files', extensions: ['json'] }]
export const MISSING_NOTES_MESSAGE = 'Invalid backup file: missing notes array'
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

/**
 * The note list answer of an export: each entry's id, and where the entry
 * lies in the answer's bytes (start and end, two numbers per entry). The
 * entries themselves stay in the answer: only a note whose own request
 * fails needs its entry, and then it is read from there.
 */
export interface ListedNotes {
  ids: string[]
  spans: number[]
}

const QUOTE = 0x22
const BACKSLASH = 0x5c
const COMMA = 0x2c
const OPEN_ARRAY = 0x5b
const CLOSE_ARRAY = 0x5d
const OPEN_OBJECT = 0x7b
const CLOSE_OBJECT = 0x7d
const isSpaceByte = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09
const listError = () => new SyntaxError('The note list is not valid JSON')

function skipSpace(bytes: Uint8Array, at: number): number {
  while (at < bytes.length && isSpaceByte(bytes[at])) at++
  return at
}

/** Just past the closing quote of the string that opens at `at`. */
function stringEnd(bytes: Uint8Array, at: number): number {
  for (let from = at + 1; ; ) {
    const quote = bytes.indexOf(QUOTE, from)
    if (quote < 0) throw listError()
    let slashes = 0
    while (bytes[quote - 1 - slashes] === BACKSLASH) slashes++
    if (slashes % 2 === 0) return quote + 1
    from = quote + 1
  }
}

/** Just past the end of the value that begins at `at`. */
function valueEnd(bytes: Uint8Array, at: number): number {
  const first = bytes[at]
  if (first === QUOTE) return stringEnd(bytes, at)
  if (first !== OPEN_OBJECT && first !== OPEN_ARRAY) {
    while (at < bytes.length && !isSpaceByte(bytes[at]) && bytes[at] !== COMMA && bytes[at] !== CLOSE_ARRAY) at++
    return at
  }
  let depth = 0
  while (at < bytes.length) {
    const c = bytes[at]
    if (c === QUOTE) {
      at = stringEnd(bytes, at)
      continue
    }
    if (c === OPEN_OBJECT || c === OPEN_ARRAY) depth++
    else if ((c === CLOSE_OBJECT || c === CLOSE_ARRAY) && --depth === 0) return at + 1
    at++
  }
  throw listError()
}

/**
 * Finds the entries of a note list answer in its UTF-8 bytes. The list
 * carries every note's content, hundreds of megabytes on a large account:
 * only the array's top level is scanned here (JSON's structure is all ASCII,
 * so no byte of a longer character is taken for it), and each entry is
 * parsed on its own, for its id, and let go.
 */
export function scanNoteList(bytes: Uint8Array): ListedNotes {
  const listed: ListedNotes = { ids: [], spans: [] }
  let at = skipSpace(bytes, 0)
  if (bytes[at] !== OPEN_ARRAY) throw new Error(EXPORT_FAILED_MESSAGE)
  at = skipSpace(bytes, at + 1)
  if (bytes[at] === CLOSE_ARRAY) return listed
  const decoder = new TextDecoder()
  for (;;) {
    const end = valueEnd(bytes, at)
    listed.ids.push(listedId(JSON.parse(decoder.decode(bytes.subarray(at, end)))))
    listed.spans.push(at, end)
    at = skipSpace(bytes, end)
    if (bytes[at] === CLOSE_ARRAY) break
    if (bytes[at] !== COMMA) throw listError()
    at = skipSpace(bytes, at + 1)
  }
  if (skipSpace(bytes, at + 1) !== bytes.length) throw listError()
  return listed
}

/** The note list answer as the server sent it. */
export async function readNoteList(list: Blob): Promise<ListedNotes> {
  return scanNoteList(new Uint8Array(await list.arrayBuffer()))
}

/** Entry `index` of the note list answer in its text form for the file. */
export async function listedEntryText(list: Blob, listed: ListedNotes, index: number): Promise<string> {
  return noteEntryText(JSON.parse(await list.slice(listed.spans[2 * index], listed.spans[2 * index + 1]).text()))
}

const listedId = (note: unknown) => String(isObject(note) ? note.id : note)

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
