/**
 * Escapes typed plain text for use inside HTML text or a double-quoted
 * attribute. "&" goes first so the entities made afterwards stay intact.
 */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
}
