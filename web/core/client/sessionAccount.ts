// The account a sign-in acts for, which the caches, the offline queue and
// the drafts belong to: a user on one server. The same user id on another
// server (a copy of the first, or a server that happens to give the same
// ids) is another account, whose requests must never carry the first one's
// changes. The user record names the user; when that record is missing or
// unreadable while the tokens are still held, the access token names the
// same user, so the notes do not fall back to an empty, unsaved state.
import { decodeJwtSubject } from './jwtExpiry'

export interface SessionState {
  readonly user: { id?: unknown } | null
  readonly accessToken: string | null
  /** The server that issued the tokens. */
  readonly server: string | null
}

/** The account of `userId` on `server`. */
export function accountKey(server: string, userId: string): string {
  return JSON.stringify([server, userId])
}

/** The user id of an account; null for a name written before accounts named their server. */
export function accountUser(account: string): string | null {
  if (!account.startsWith('[')) return null
  try {
    const parts: unknown = JSON.parse(account)
    return Array.isArray(parts) && parts.length === 2 && typeof parts[0] === 'string' && typeof parts[1] === 'string' ? parts[1] : null
  } catch {
    return null
  }
}

/** The signed-in account; null while signed out or while the tokens' server is not yet known. */
export function sessionAccount(session: SessionState): string | null {
  if (!session.server) return null
  const id = session.user?.id
  if (typeof id === 'string' && id !== '') return accountKey(session.server, id)
  const subject = session.accessToken ? decodeJwtSubject(session.accessToken) : null
  return subject ? accountKey(session.server, subject) : null
}
