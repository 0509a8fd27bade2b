import { noteText } from './noteText'

export const EXCERPT_LENGTH = 120

/** The text of a note's content for its card (see `noteText`), long text cut with an ellipsis. */
export function noteExcerpt(content: string | null | undefined): string {
  const text = noteText(content)
  return text.length > EXCERPT_LENGTH ? `${text.slice(0, EXCERPT_LENGTH)}…` : text
}
