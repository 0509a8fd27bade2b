// The answer to a create, read as strictly as the answer to a read: a note
// made from a malformed answer (an id that is not one, a version 0, a title
// of megabytes) would take the user's text to a note that does not exist,
// where every later save is refused.
import { checkedNoteOf } from './saveConflict'
import type { Note, NoteCreate } from './noteRecords'
import { UnexpectedReplyError } from './syncFailures'

/**
 * The server keeps what it was sent (it may tidy it), so a created note's
 * texts are about the size of the request's: slack for a server's own
 * markup, not for a different note.
 */
const TITLE_SLACK = 1024
const CONTENT_SLACK = 64 * 1024

/**
 * `isKnown` tells of a note this device already holds: an answer naming one
 * did not make a new note, and taking it would put the new title and text
 * over that note.
 */
export function checkedCreatedNote(raw: unknown, sent: Pick<NoteCreate, 'title' | 'content'>, isKnown?: (id: string) => boolean): Note {
  const id = typeof raw === 'object' && raw !== null ? (raw as { id?: unknown }).id : undefined
  if (typeof id !== 'string' || id.trim() === '' || isKnown?.(id)) throw new UnexpectedReplyError()
  const note = checkedNoteOf(raw, id)
  const content = sent.content ?? ''
  if (note.title.length > sent.title.length + TITLE_SLACK || note.content.length > 2 * content.length + CONTENT_SLACK) {
    throw new UnexpectedReplyError()
  }
  return note
}
