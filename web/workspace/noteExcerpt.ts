export const EXCERPT_LENGTH = 120

/**
 * The text of a note's content for its card: tags and character references
 * become spaces (so words of adjacent paragraphs stay apart), white space is
 * collapsed, and long text is cut with an ellipsis.
 */
export function noteExcerpt(content: string | null | undefined): string {
  if (!content) return ''
  const text = content
    .replace(/<[^>]+>/g, ' ')
    .replace(/&[^;]+;/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
  return text.length > EXCERPT_LENGTH ? `${text.slice(0, EXCERPT_LENGTH)}…` : text
}
