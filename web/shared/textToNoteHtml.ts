import { escapeHtml } from './escapeHtml'

/**
 * Note content for a typed quick note: one paragraph per line, an empty line
 * an empty paragraph. Trimming is left to the caller.
 */
export function textToNoteHtml(text: string): string {
  return `<p>${escapeHtml(text).replace(/\n/g, '</p><p>')}</p>`
}
