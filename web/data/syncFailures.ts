// How the replay reads a failed request: may the server have carried it out,
// and can sending it again ever succeed?
import { errorStatus, failureText } from '@/core/client/httpError'
import type { Note, OfflineMutation } from './noteRecords'
import type { UnconfirmedCreate } from './unconfirmedCreates'

/** A 2xx reply that is not the record asked for. */
export class UnexpectedReplyError extends Error {
  constructor() {
    super('Unexpected reply from the server')
    this.name = 'UnexpectedReplyError'
  }
}

/** The record a reply was read as; null (the reply was not one) fails the request. */
export function checkedReply<T>(record: T | null): T {
  if (record === null) throw new UnexpectedReplyError()
  return record
}

// Statuses that say "not now" rather than "never": sign-in, time-out, conflict, too early, too many.
const TRANSIENT_4XX = new Set([401, 408, 409, 425, 429])

/** The server looked at the request and will refuse it however often it comes. */
export function isRefusedForGood(e: unknown): boolean {
  const status = errorStatus(e)
  return status !== undefined && status >= 400 && status < 500 && !TRANSIENT_4XX.has(status)
}

/**
 * No intact answer came back (network failure, time-out, a reply that is not
 * what was asked for, a server error): the server may have done it anyway.
 */
export function mayHaveBeenApplied(e: unknown): boolean {
  const status = errorStatus(e)
  return status === undefined || status === 0 || status >= 500
}

/** A queued change set aside because the server refused it for good. */
export interface RefusedChange extends OfflineMutation {
  /** The status of the refusal; null when it was never sent (its notebook was refused). */
  status: number | null
  error: string
  /** When it was set aside (ISO-8601). */
  at: string
  /** The local copy that could not be sent. */
  note: Note | null
  /** The note a copy of it was asked for with, while that create's answer is not known. */
  copySent?: UnconfirmedCreate | null
  /** Where the change went back to the user, once it did: its note restored, or a note of its own. */
  recovered?: { noteId: string; how: 'restored' | 'copy' } | null
  /** The server refused the note it was to come back in as well. */
  unrecoverable?: boolean
}

export function refusedChange(entry: OfflineMutation, note: Note | null, e: unknown): RefusedChange {
  const status = errorStatus(e)
  return {
    action: entry.action,
    noteId: entry.noteId,
    status: status ?? null,
    error: failureText(e, 'Refused'),
    at: new Date().toISOString(),
    note,
  }
}
