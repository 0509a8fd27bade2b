// The settings page's server address rule: only the origin of an http or
// https URL is kept. Anything else (text that does not parse, "mailto:",
// "file:", "data:") has no server to send requests to, and user name and
// password never reach storage.

export const INVALID_URL_MESSAGE = 'Invalid URL format'

/** The origin to store, or null when the text is no http(s) address. */
export function serverOrigin(text: string): string | null {
  let url: URL
  try {
    url = new URL(text.trim())
  } catch {
    return null
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null
  if (!url.hostname) return null
  // `origin` leaves out path, query, fragment, the default port and any
  // credentials.
  return url.origin
}
