// Turns the pieces of a backup file, as the shell reads them, into the
// import's plan. Pieces are bytes and may end inside a character: the
// scanner follows the file's structure in bytes and decodes each value
// whole, so a character cut across two pieces reads as it was written.
import type { BackupPlan } from './backupFile'
import { BackupScanner, NOT_UTF8, type NewNotes } from './backupScanner'

export { NOT_UTF8 }

const BOM = [0xef, 0xbb, 0xbf]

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
 * Reads a backup file from its pieces as they come: each piece is scanned
 * at once, so that the notes are ready one by one and the file's
 * text never stands in memory whole.
 */
export class BackupReader {
  private readonly scanner = new BackupScanner()
  /** The file's first bytes while they may still be a byte-order mark; null once past them. */
  private head: Uint8Array | null = new Uint8Array(0)

  /** Takes the next piece of the file. Throws NOT_UTF8 for bytes that are no UTF-8, the parser's error for text that is no JSON. */
  add(bytes: Uint8Array): void {
    if (this.head) {
      const head = new Uint8Array(this.head.length + bytes.length)
      head.set(this.head)
      head.set(bytes, this.head.length)
      // A UTF-8 byte-order mark is no part of the text, as a decoder reads it.
      const mark = head.subarray(0, 3).every((b, k) => b === BOM[k])
      if (mark && head.length < 3) {
        this.head = head
        return
      }
      this.head = null
      bytes = mark ? head.subarray(3) : head
    }
    this.scanner.push(bytes)
  }

  /** The notes read since the last call. */
  takeNotes(): NewNotes {
    return this.scanner.takeNotes()
  }

  /** Ends the file: the notes not yet taken, the tags and the skipped count. A file cut inside a character is not UTF-8, one cut elsewhere is not JSON. */
  end(): ReturnType<BackupScanner['end']> {
    // A file that ends part-way through the mark ends inside a character.
    if (this.head?.length) throw new Error(NOT_UTF8)
    return this.scanner.end()
  }

  /** The plan of the whole file (what is left of it when notes were taken meanwhile). */
  finish(): BackupPlan {
    const head = this.takeNotes().notes
    const { notes, tags, skipped } = this.end()
    return { notes: notes.fresh ? notes.notes : [...head, ...notes.notes], tags, skipped }
  }
}
