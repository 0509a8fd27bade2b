/**
 * Matches an attachment address anywhere in an image `src`, private
 * (`/api/attachments/{id}`) or public (`/api/public/attachments/{id}`). The
 * id is the first group; it must end the text or be followed by a query or
 * fragment, so a longer id does not match.
 */
export const ATTACHMENT_URL_PATTERN = /\/api\/(?:public\/)?attachments\/([0-9a-fA-F-]{36})(?=[?#]|$)/

/** The attachment id of an image address, or null for any other image. */
export function attachmentIdOf(src: string): string | null {
  return ATTACHMENT_URL_PATTERN.exec(src)?.[1] ?? null
}
