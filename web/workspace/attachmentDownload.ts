// Saving an attachment's bytes. In the desktop window the web view has no
// download of its own: the user places the file with the native save
// dialog (from the Downloads folder) and the shell writes the bytes. A
// plain browser saves through a link, as browsers do.
import { writeBytesInChunks } from '@/core/desktop/fileChunks'
import { hasShell } from '@/core/shell/bridge'
import { callShell } from '@/core/shell/shellCommands'
import { safeFileName } from '@/shared/fileNames'

/**
 * Saves `bytes` under the attachment's cleaned `filename`. Resolves with
 * the path written (null when the dialog was cancelled, or in a browser);
 * rejects with the shell's error.
 */
export async function saveAttachment(bytes: Blob, filename: string): Promise<string | null> {
  const name = safeFileName(filename, 'download')
  if (!hasShell()) {
    const url = URL.createObjectURL(bytes)
    const link = document.createElement('a')
    link.href = url
    link.download = name
    document.body.appendChild(link)
    link.click()
    link.remove()
    URL.revokeObjectURL(url)
    return null
  }
  const path = await callShell('dialog.save', { defaultPath: `$DOWNLOAD/${name}` })
  if (!path) return null
  await writeBytesInChunks(path, bytes)
  return path
}
