// Rules of the attachment panel that need no screen: the record as the
// server sends it, sizes, icons, preview kinds and download names.

export interface Attachment {
  id: string
  filename: string
  mime_type: string
  size: number
}

export type PreviewKind = 'image' | 'pdf' | 'text'

/**
 * The list from a server answer. Anything that is not a list gives none, and
 * entries without an id are dropped, so that a broken answer shows an empty
 * panel instead of rows that cannot be opened or deleted.
 */
export function readAttachmentList(answer: unknown): Attachment[] {
  if (!Array.isArray(answer)) return []
  return answer
    .filter((a): a is Record<string, unknown> => typeof a === 'object' && a !== null && typeof a.id === 'string' && a.id !== '')
    .map((a) => ({
      id: a.id as string,
      filename: typeof a.filename === 'string' ? a.filename : '',
      mime_type: typeof a.mime_type === 'string' ? a.mime_type : '',
      size: typeof a.size === 'number' && Number.isFinite(a.size) && a.size >= 0 ? a.size : 0,
    }))
}

const KB = 1024
const MB = 1024 * 1024

/** "512 B", "1.5 KB", "3.0 MB"; MB is the largest unit. */
export function formatFileSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`
  return `${(bytes / MB).toFixed(1)} MB`
}

export function previewKind(mimeType: string): PreviewKind | null {
  if (mimeType.startsWith('image/')) return 'image'
  if (mimeType === 'application/pdf') return 'pdf'
  if (mimeType.startsWith('text/') || mimeType === 'application/json' || mimeType === 'application/xml') return 'text'
  return null
}

// First match wins: an Office spreadsheet's type holds both "document" and "sheet".
const ICONS: [(mime: string) => boolean, string][] = [
  [(m) => m.startsWith('image/'), 'pi-image'],
  [(m) => m === 'application/pdf', 'pi-file-pdf'],
  [(m) => m.includes('sheet') || m.includes('excel'), 'pi-file-excel'],
  [(m) => m.includes('word') || m.includes('document'), 'pi-file-word'],
  [(m) => m.startsWith('text/'), 'pi-file-edit'],
]

/** The PrimeIcons name of an attachment's icon. */
export function attachmentIcon(mimeType: string): string {
  return ICONS.find(([matches]) => matches(mimeType))?.[1] ?? 'pi-file'
}

const MAX_NAME_LENGTH = 150
// Characters that some file system refuses or reads as a path, and controls.
// eslint-disable-next-line no-control-regex
const UNSAFE = /[\u0000-\u001f\u007f<>:"/\\|?*]/g

/**
 * The name a download is saved under: the uploaded name without path
 * separators, control characters or characters that file systems refuse,
 * not hidden, and short enough for any file system (the extension is kept).
 */
export function safeDownloadName(filename: string): string {
  let name = filename.replace(UNSAFE, '_').replace(/^[\s.]+|[\s.]+$/g, '')
  if (name.length > MAX_NAME_LENGTH) {
    const dot = name.lastIndexOf('.')
    const ext = dot > 0 && name.length - dot <= 16 ? name.slice(dot) : ''
    name = name.slice(0, MAX_NAME_LENGTH - ext.length) + ext
  }
  return name || 'download'
}
