// Reads a backup file through the shell in pieces and makes the import's
// plan of it: in a worker where one can run, else on this thread.
import { readFileInPieces, type Invoke } from '@/core/desktop/filePieces'
import { invoke } from '@/core/shell/bridge'
import type { BackupNote, BackupPlan, BackupTag } from './backupFile'
import { BackupReader, bytesOfBase64, NOT_UTF8 } from './backupReader'

export type ReadRequest = { piece: string } | { end: true }
export type ReadReply = { notes: BackupNote[] } | { done: { tags: BackupTag[] | null; skipped: number } } | { error: string }

/** Reports the bytes read so far of the file's size. */
export type ReadProgress = (read: number, size: number) => void

function failure(path: string, e: unknown): unknown {
  // The decoder's refusal names the file, as the shell's own errors do.
  return e instanceof Error && e.message === NOT_UTF8 ? new Error(`cannot read ${path}: ${NOT_UTF8}`) : e
}

/** Reads and parses the backup at `path`. `startWorker` runs the decoding and parsing away from this thread. */
export async function readBackupFile(path: string, progress: ReadProgress, startWorker?: () => Worker, call: Invoke = invoke): Promise<BackupPlan> {
  if (!startWorker || typeof Worker === 'undefined') {
    const reader = new BackupReader()
    try {
      await readFileInPieces(path, (piece, read, size) => {
        reader.add(bytesOfBase64(piece))
        progress(read, size)
      }, call)
      return reader.finish()
    } catch (e) {
      throw failure(path, e)
    }
  }

  const worker = startWorker()
  let failed: { error: unknown } | null = null
  const planned = new Promise<BackupPlan>((resolve, reject) => {
    const notes: BackupNote[] = []
    worker.onmessage = (e: MessageEvent<ReadReply>) => {
      const reply = e.data
      if ('notes' in reply) for (const note of reply.notes) notes.push(note)
      else if ('done' in reply) resolve({ notes, tags: reply.done.tags, skipped: reply.done.skipped })
      else reject(new Error(reply.error))
    }
    worker.onerror = (e) => {
      e.preventDefault()
      reject(new Error('Failed to restore backup'))
    }
  })
  planned.catch((error: unknown) => (failed = { error }))
  try {
    await readFileInPieces(path, (piece, read, size) => {
      // A file found not to be UTF-8 is not read to its end.
      if (failed) throw failed.error
      worker.postMessage({ piece } satisfies ReadRequest)
      progress(read, size)
    }, call)
    worker.postMessage({ end: true } satisfies ReadRequest)
    return await planned
  } catch (e) {
    throw failure(path, e)
  } finally {
    worker.terminate()
  }
}
