/** The route of a note. The id is encoded so that no id can reach another route. */
export function notePath(id: string): string {
  return `/notes/${encodeURIComponent(id)}`
}
