// Reads a backup file through the shell in pieces and makes the import's
// plan of it: in a worker where one can run, else on this thread.
import { NOT_A_BACKUP_MESSAGE } from './backupFile'
import { readFileInChunks } from '@/core/desktop/fileChunks'
import { callShell, type ShellCall } from '@/core/shell/shellCommands'
import type { BackupNote, BackupPlan, BackupTag } from './backupFile'
import { BackupReader, bytesOfBase64, NOT_UTF8 } from './backupReader'

/** A piece of the file (base64) with the bytes read up to its end; then the end. */
export type ReadRequest = { piece: string; read: number } | { end: true }
/** Notes read (`fresh`: in place of those sent before), a piece parsed, the end, or the error. */
export type ReadReply =
  | { notes: BackupNote[]; fresh: boolean }
  | { parsed: number }
  | { done: { tags: BackupTag[] | null; skipped: number } }
  | { error: string }

/** Reports the bytes read so far of the file's size. */
export type ReadProgress = (read: number, size: number) => void

function failure(path: string, e: unknown): unknown {
  // The decoder's refusal names the file, as the shell's own errors do.
  if (e instanceof Error && e.message === NOT_UTF8) return new Error(`cannot read ${path}: ${NOT_UTF8}`)
  // The parser's own words ("JSON Parse error: …") mean nothing to the user.
  if (e instanceof SyntaxError) return new Error(NOT_A_BACKUP_MESSAGE)
  return e
}

/** Reads and parses the backup at `path`. `startWorker` runs the decoding and parsing away from this thread. */
export async function readBackupFile(path: string, progress: ReadProgress, startWorker?: () => Worker, call: ShellCall = callShell): Promise<BackupPlan> {
  if (!startWorker || typeof Worker === 'undefined') {
    const reader = new BackupReader()
    try {
      await readFileInChunks(path, (piece, read, size) => {
        reader.add(bytesOfBase64(piece))
        progress(read, size)
      }, call)
      return reader.finish()
    } catch (e) {
      throw failure(path, e)
    }
  }

  const worker = startWorker()
  let size = 0
  let parsedPieces = 0
  let wake: (() => void) | null = null
  const planned = new Promise<BackupPlan>((resolve, reject) => {
    let notes: BackupNote[] = []
    worker.onmessage = (e: MessageEvent<ReadReply>) => {
      const reply = e.data
      if ('notes' in reply) {
        if (reply.fresh) notes = []
        for (const note of reply.notes) notes.push(note)
      } else if ('parsed' in reply) {
        parsedPieces++
        progress(reply.parsed, size)
        wake?.()
      } else if ('done' in reply) resolve({ notes, tags: reply.done.tags, skipped: reply.done.skipped })
      else reject(new Error(reply.error))
    }
    worker.onerror = (e) => {
      e.preventDefault()
      reject(new Error('Failed to restore backup'))
    }
  })
  // Resolves once `count` pieces are parsed; fails as soon as the worker has failed.
  const parsed = (count: number) =>
    Promise.race([
      planned.then(() => undefined),
      new Promise<void>((resolve) => {
        const check = () => {
          if (parsedPieces < count) return
          wake = null
          resolve()
        }
        wake = check
        check()
      }),
    ])
  try {
    let sent = 0
    await readFileInChunks(path, async (piece, read, fileSize) => {
      size = fileSize
      worker.postMessage({ piece, read } satisfies ReadRequest)
      sent++
      // One piece is parsed while the next is read, no more: the worker's
      // queue never holds the file, and progress follows the parse.
      await parsed(sent - 1)
    }, call)
    await parsed(sent)
    worker.postMessage({ end: true } satisfies ReadRequest)
    return await planned
  } catch (e) {
    throw failure(path, e)
  } finally {
    worker.terminate()
  }
}
