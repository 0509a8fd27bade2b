// Decodes and parses a backup file away from the page's thread, as its
// pieces arrive: a backup of thousands of notes is hundreds of megabytes.
// Each piece is answered once it is parsed, so that the page shows how far
// the reading has come and reads no further ahead than one piece; the notes
// go back in slices as they are read, so that taking them in never holds the
// page for long.
import { NOT_A_BACKUP_MESSAGE } from './backupFile'
import { BackupReader, bytesOfBase64 } from './backupReader'
import type { NewNotes } from './backupScanner'
import type { ReadReply, ReadRequest } from './backupReading'

const SLICE_CHARS = 4 * 1024 * 1024

const scope = self as unknown as {
  postMessage(message: ReadReply): void
  onmessage: ((e: MessageEvent<ReadRequest>) => void) | null
}

let reader: BackupReader | null = new BackupReader()
let waiting: NewNotes = { fresh: false, notes: [], chars: 0 }

/** Keeps the notes read; sends them once a slice is full, or all of them at the end. */
function hand(more: NewNotes, all: boolean): void {
  if (more.fresh) waiting = { fresh: true, notes: [], chars: 0 }
  for (const note of more.notes) waiting.notes.push(note)
  waiting.chars += more.chars
  if (!all && waiting.chars < SLICE_CHARS) return
  if (waiting.notes.length || waiting.fresh) scope.postMessage({ notes: waiting.notes, fresh: waiting.fresh })
  waiting = { fresh: false, notes: [], chars: 0 }
}

scope.onmessage = (e) => {
  if (!reader) return
  try {
    if ('piece' in e.data) {
      reader.add(bytesOfBase64(e.data.piece))
      hand(reader.takeNotes(), false)
      scope.postMessage({ parsed: e.data.read })
      return
    }
    const { notes, tags, skipped } = reader.end()
    reader = null
    hand(notes, true)
    scope.postMessage({ done: { tags, skipped } })
  } catch (err) {
    reader = null
    // The parser's own words ("JSON Parse error: …") mean nothing to the user.
    scope.postMessage({ error: err instanceof SyntaxError ? NOT_A_BACKUP_MESSAGE : err instanceof Error ? err.message : String(err) })
  }
}
