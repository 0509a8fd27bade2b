// Files of any size through the shell, a chunk at a time: one message per
// chunk keeps each of them small, so that neither side holds a whole backup
// in one message, and neither thread stalls on one. The shell gives the
// bytes as base64 text (they may end in the middle of a character: only the
// reader of the whole file can decode them), and takes text to store as
// UTF-8.
import { callShell, type ShellCall } from '@/core/shell/shellCommands'

/** Bytes asked for per read. */
export const READ_CHUNK_BYTES = 2 * 1024 * 1024
/**
 * Characters sent per write: at most three bytes each in UTF-8 (6 MiB),
 * under the 8 MiB the shell takes in one message. Each message costs a
 * round trip to the shell: with half as many, a 250 MB backup was written
 * in 9 s instead of 12 s.
 */
export const WRITE_CHUNK_CHARS = 2 * 1024 * 1024


/** How many bytes a base64 text stands for. */
export function base64Bytes(text: string): number {
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0
  return (text.length / 4) * 3 - padding
}

/**
 * Reads the file at `path` chunk after chunk, handing each chunk (base64)
 * to `take` with the bytes read so far and the file's size, and waiting for
 * it before the next read.
 */
export async function readFileInChunks(
  path: string,
  take: (chunk: string, read: number, size: number) => void | Promise<void>,
  call: ShellCall = callShell,
): Promise<void> {
  const { rid, size } = await call('fs.open', { path })
  try {
    let offset = 0
    while (offset < size) {
      const chunk = await call('fs.read', { rid, offset, length: READ_CHUNK_BYTES })
      // The shell refuses a file that changes while it is read; an early end is the same.
      if (!chunk) throw `cannot read ${path}: the file changed while it was read`
      offset += base64Bytes(chunk)
      await take(chunk, offset, size)
    }
  } finally {
    await call('resources.close', { rid }).catch(() => undefined)
  }
}

/**
 * Writes the text that `parts` make, in order, to the file at `path`,
 * calling `wrote` with the characters written so far. The shell writes a
 * new file that replaces the old one when it is closed; a write that fails
 * discards it. A failure of the last close counts: it may be the disk's
 * answer to the last write.
 */
export async function writeFileInChunks(
  path: string,
  parts: Iterable<string>,
  wrote?: (chars: number) => void,
  call: ShellCall = callShell,
): Promise<void> {
  const { rid } = await call('fs.open', { path, write: true })
  let open = true
  try {
    let offset = 0
    let chars = 0
    let pending = ''
    const send = async (data: string) => {
      offset = await call('fs.write', { rid, offset, data })
      chars += data.length
      wrote?.(chars)
    }
    // A part may be far longer than one message (one note of many
    // megabytes): it is cut by position, never copied over and over.
    for (const part of parts) {
      let at = 0
      while (pending.length + part.length - at >= WRITE_CHUNK_CHARS) {
        let cut = at + WRITE_CHUNK_CHARS - pending.length
        // Never between the two halves of a character outside the BMP.
        const code = part.charCodeAt(cut - 1)
        if (code >= 0xd800 && code <= 0xdbff) cut--
        await send(pending + part.slice(at, cut))
        pending = ''
        at = cut
      }
      pending += at === 0 ? part : part.slice(at)
    }
    if (pending) await send(pending)
    open = false
    await call('resources.close', { rid })
  } finally {
    // Half a file must not take the old one's place.
    if (open) await call('resources.close', { rid, discard: true }).catch(() => undefined)
  }
}

/**
 * Bytes per write of data that is not text: sent as base64 (four
 * characters for three bytes), 4 MiB a message, under the shell's 8 MiB.
 */
export const WRITE_CHUNK_BYTES = 3 * 1024 * 1024

async function base64Of(bytes: Blob): Promise<string> {
  const all = new Uint8Array(await bytes.arrayBuffer())
  // A character per byte, built a slice at a time: one call with millions
  // of arguments would overflow the stack.
  const parts: string[] = []
  for (let at = 0; at < all.length; at += 0x8000) parts.push(String.fromCharCode(...all.subarray(at, at + 0x8000)))
  return btoa(parts.join(''))
}

/**
 * Writes `bytes` as they are (a download) to the file at `path`, chunk
 * after chunk; like writeFileInChunks, the file takes the old one's place
 * only once it is whole.
 */
export async function writeBytesInChunks(path: string, bytes: Blob, call: ShellCall = callShell): Promise<void> {
  const { rid } = await call('fs.open', { path, write: true })
  let open = true
  try {
    let offset = 0
    while (offset < bytes.size) {
      const data = await base64Of(bytes.slice(offset, offset + WRITE_CHUNK_BYTES))
      const end = await call('fs.write', { rid, offset, data, encoding: 'base64' })
      if (!(end > offset)) throw `cannot write ${path}: the shell wrote nothing`
      offset = end
    }
    open = false
    await call('resources.close', { rid })
  } finally {
    if (open) await call('resources.close', { rid, discard: true }).catch(() => undefined)
  }
}
