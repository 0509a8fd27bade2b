// A large account's cached note list is read at start without the notes'
// texts, which follow once the sidebar is drawn. Whatever took a note from
// the list in between holds it with an empty text; once the texts are in,
// such a note gets its text back, but only when it is still the revision the
// text belongs to, so nothing changed since is undone.

type Item = Record<string, unknown>
const isItem = (v: unknown): v is Item => typeof v === 'object' && v !== null && !Array.isArray(v)

/** `list` with the texts it lacks taken from `read`; `list` itself when it lacks none. */
export function withReadContents<T>(list: readonly T[], read: readonly unknown[]): T[] {
  const texts = new Map<string, Item>()
  for (const item of read) {
    if (isItem(item) && typeof item.id === 'string' && typeof item.content === 'string' && item.content !== '') texts.set(item.id, item)
  }
  let changed = false
  const out = list.map((item) => {
    if (!isItem(item) || item.content !== '' || typeof item.id !== 'string') return item
    const source = texts.get(item.id)
    if (!source || source.version !== item.version || source.updated_at !== item.updated_at) return item
    changed = true
    return { ...item, content: source.content } as T
  })
  return changed ? out : (list as T[])
}
