// Files dropped on the page from another program. In a browser they come
// with the drop; in the desktop window the engine hands the page a file
// manager's drag as a list of file: addresses, without the files, and the
// shell, which saw the files the user dropped, lets the page read those
// files and no others, a piece at a time.
import { hasShell } from '../shell/bridge'
import { callShell } from '../shell/shellCommands'
import { readFileInChunks } from './fileChunks'

// What the type of a file is taken to be when only its name is known.
const TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
  pdf: 'application/pdf',
  txt: 'text/plain',
  md: 'text/markdown',
  csv: 'text/csv',
  json: 'application/json',
  zip: 'application/zip',
  mp3: 'audio/mpeg',
  mp4: 'video/mp4',
}

export function typeOfName(name: string): string {
  const dot = name.lastIndexOf('.')
  return (dot > 0 && TYPES[name.slice(dot + 1).toLowerCase()]) || 'application/octet-stream'
}

const typesOf = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? [])

/**
 * Whether a drag may carry files, while it hovers: what it carries cannot be
 * read before the drop, and in the desktop window a file manager's files
 * come as an address list.
 */
export const carriesFiles = (e: DragEvent): boolean => {
  const types = typesOf(e)
  return types.includes('Files') || (hasShell() && types.includes('text/uri-list'))
}

/**
 * Whether a drop's address list names local files (readable in the drop
 * handler only). The engine keeps file: addresses from the page: their list
 * reads as empty, while a link's address is there to read.
 */
function namesLocalFiles(e: DragEvent): boolean {
  if (!typesOf(e).includes('text/uri-list')) return false
  const uris = (e.dataTransfer?.getData('text/uri-list') ?? '').split(/\r?\n/).filter((l) => l && !l.startsWith('#'))
  return uris.length === 0 || uris.some((line) => line.startsWith('file:'))
}

/** Whether a drop brings files, as the drop handler sees it (before any await). */
export function dropHasFiles(e: DragEvent): boolean {
  return (e.dataTransfer?.files.length ?? 0) > 0 || typesOf(e).includes('Files') || (hasShell() && namesLocalFiles(e))
}

function bytesOf(base64: string): Uint8Array<ArrayBuffer> {
  const text = atob(base64)
  const bytes = new Uint8Array(text.length)
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i)
  return bytes
}

async function readDropped(path: string, name: string): Promise<File> {
  const parts: Uint8Array<ArrayBuffer>[] = []
  await readFileInChunks(path, (chunk) => void parts.push(bytesOf(chunk)))
  return new File(parts, name, { type: typeOfName(name) })
}

/**
 * The files of a drop: those the drop carries, else (in the desktop window)
 * the ones the shell saw dropped. Take the drop's own list synchronously in
 * the drop handler: it is emptied once the handler returns.
 */
export async function droppedFiles(e: DragEvent): Promise<File[]> {
  const given = Array.from(e.dataTransfer?.files ?? [])
  if (given.length > 0 || !hasShell() || !dropHasFiles(e)) return given
  const dropped = await callShell('drop.take_files')
  const read = await Promise.allSettled(dropped.map((f) => readDropped(f.path, f.name)))
  for (const r of read) if (r.status === 'rejected') console.error('A dropped file could not be read:', r.reason)
  return read.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []))
}
