// The notes server's origin, read anew for every request so that a change on
// the sign-in or settings page applies to the next one.
import { DEFAULT_SERVER_ORIGIN } from '../buildConfig'

export const SERVER_URL_KEY = 'server_url'

export function getServerBase(): string {
  const stored = localStorage.getItem(SERVER_URL_KEY)
  return stored ? stored : DEFAULT_SERVER_ORIGIN
}

/**
 * The full address of an API path, on `server` when given (the server that
 * issued the token the request carries), else on the one set now. A stored origin that is not an absolute
 * http(s) address would otherwise make fetch resolve the path against the
 * page's own origin and ask the wrong server.
 */
export function apiUrl(path: string, server?: string): string {
  const base = server ?? getServerBase()
  if (!/^https?:\/\/[^/?#\s]/i.test(base)) throw new TypeError(`Invalid server URL: ${base}`)
  return base + path
}
