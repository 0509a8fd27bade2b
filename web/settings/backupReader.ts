// Turns the pieces of a backup file, as the shell reads them, into the
// import's plan. Pieces are bytes and may end inside a character, so they
// are decoded as one stream; a file that is not UTF-8 is refused as such
// rather than read with replacement characters (an import would then
// create notes whose text quietly differs from the backup).
import { readBackup, type BackupPlan, type BackupNote } from './backupFile'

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

export class BackupReader {
  private readonly decoder = new TextDecoder('utf-8', { fatal: true })
  private parts: string[] = []

  /** Takes the next piece of the file. Throws NOT_UTF8 for bytes that are no UTF-8. */
  add(bytes: Uint8Array): void {
    try {
      this.parts.push(this.decoder.decode(bytes, { stream: true }))
    } catch {
      throw new Error(NOT_UTF8)
    }
  }

  /** The plan of the whole file; a file cut inside a character is not UTF-8, one cut elsewhere is not JSON. */
  finish(): BackupPlan {
    let text: string
    try {
      this.parts.push(this.decoder.decode())
    } catch {
      throw new Error(NOT_UTF8)
    }
    text = this.parts.join('')
    // Only the joined text from here on: the pieces would be a second copy.
    this.parts = []
    const plan = readBackup(text)
    text = ''
    return plan
  }
}

/** A plan's notes in slices of about `chars` characters of content, so that no single message is huge. */
export function* noteSlices(notes: BackupNote[], chars: number): Generator<BackupNote[]> {
  let slice: BackupNote[] = []
  let size = 0
  for (const note of notes) {
    slice.push(note)
    size += note.content.length + note.title.length + 64
    if (size >= chars) {
      yield slice
      slice = []
      size = 0
    }
  }
  if (slice.length) yield slice
}
