// Rules of the attachment panel that need no screen: the record as the
// server sends it, sizes, icons and preview kinds.

export interface Attachment {
  id: string
  filename: string
  mime_type: string
  size: number
}

export type PreviewKind = 'image' | 'pdf' | 'text'

/** The API address of a note's attachments (list and upload). */
export function noteAttachmentsPath(noteId: string): string {
  return `/api/notes/${encodeURIComponent(noteId)}/attachments`
}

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
