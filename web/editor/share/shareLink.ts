// The public link of a published note. The notes server's own port (8081)
// serves the API; readers open the web reader on 3001 of the same host.

/** The public link for a share token, or null when the note has none. */
export function publicShareLink(serverBase: string, shareToken: string | null | undefined): string | null {
  if (!shareToken) return null
  return `${serverBase.replace(':8081', ':3001')}/public/${shareToken}`
}
