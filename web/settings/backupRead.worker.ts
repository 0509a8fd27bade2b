// Decodes and parses a backup file away from the page's thread, as its
// pieces arrive: a backup of thousands of notes is hundreds of megabytes.
// The plan goes back in slices, so that taking it in never holds the page
// for long.
import { BackupReader, bytesOfBase64, noteSlices } from './backupReader'
import type { ReadReply, ReadRequest } from './backupReading'

const SLICE_CHARS = 4 * 1024 * 1024

const scope = self as unknown as {
  postMessage(message: ReadReply): void
  onmessage: ((e: MessageEvent<ReadRequest>) => void) | null
}

let reader: BackupReader | null = new BackupReader()

scope.onmessage = (e) => {
  if (!reader) return
  try {
    if ('piece' in e.data) {
      reader.add(bytesOfBase64(e.data.piece))
      return
    }
    const plan = reader.finish()
    reader = null
    for (const notes of noteSlices(plan.notes, SLICE_CHARS)) scope.postMessage({ notes })
    scope.postMessage({ done: { tags: plan.tags, skipped: plan.skipped } })
  } catch (err) {
    reader = null
    scope.postMessage({ error: err instanceof Error ? err.message : String(err) })
  }
}
