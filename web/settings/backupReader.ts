// Turns the pieces of a backup file, as the shell reads them, into the
// import's plan. Pieces are bytes and may end inside a character, so they
// are decoded as one stream; a file that is not UTF-8 is refused as such
// rather than read with replacement characters (an import would then
// create notes whose text quietly differs from the backup).
import type { BackupNote, BackupPlan } from './backupFile'
import { BackupScanner, type NewNotes } from './backupScanner'

export const NOT_UTF8 = 'it is not a UTF-8 text file'

/** The bytes of a base64 text. */
export function bytesOfBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as { fromBase64?: (s: string) => Uint8Array }).fromBase64
  if (native) return native(text)
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

/**
 * Reads a backup file from its pieces as they come: each piece is decoded
 * and scanned at once, so that the notes are ready one by one and the file's
 * text never stands in memory whole.
 */
export class BackupReader {
  private readonly decoder = new TextDecoder('utf-8', { fatal: true })
  private readonly scanner = new BackupScanner()

  /** Takes the next piece of the file. Throws NOT_UTF8 for bytes that are no UTF-8, the parser's error for text that is no JSON. */
  add(bytes: Uint8Array): void {
    this.scanner.push(this.decode(() => this.decoder.decode(bytes, { stream: true })))
  }

  /** The notes read since the last call. */
  takeNotes(): NewNotes {
    return this.scanner.takeNotes()
  }

  /** Ends the file: the notes not yet taken, the tags and the skipped count. A file cut inside a character is not UTF-8, one cut elsewhere is not JSON. */
  end(): ReturnType<BackupScanner['end']> {
    this.scanner.push(this.decode(() => this.decoder.decode()))
    return this.scanner.end()
  }

  /** The plan of the whole file (what is left of it when notes were taken meanwhile). */
  finish(): BackupPlan {
    const head = this.takeNotes().notes
    const { notes, tags, skipped } = this.end()
    return { notes: notes.fresh ? notes.notes : [...head, ...notes.notes], tags, skipped }
  }

  private decode(work: () => string): string {
    try {
      return work()
    } catch {
      throw new Error(NOT_UTF8)
    }
  }
}
