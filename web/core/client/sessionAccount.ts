// The account a sign-in acts for, which the caches and the offline queue
// belong to. The user record says it; when that record is missing or
// unreadable while the tokens are still held, the access token names the
// same account, so the notes do not fall back to an empty, unsaved state.
import { decodeJwtSubject } from './jwtExpiry'

export interface SessionState {
  readonly user: { id?: unknown } | null
  readonly accessToken: string | null
}

export function sessionAccount(session: SessionState): string | null {
  const id = session.user?.id
  if (typeof id === 'string' && id !== '') return id
  return session.accessToken ? decodeJwtSubject(session.accessToken) : null
}
