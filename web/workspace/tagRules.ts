// Tag colours and the assigner's lists. A tag colour is "#" and six
// hexadecimal digits; anything else a server sends is drawn as no colour.

export const MANAGER_DEFAULT_DOT = '#F15A24'
export const ASSIGNER_DEFAULT_DOT = '#888'
// The native colour input holds lower-case digits: an untouched field must send what a touched one would.
export const NEW_TAG_COLOR = '#f15a24'

interface ListedTag {
  id: string
  name: string
  color: string | null
}

const TAG_COLOR = /^#[0-9a-fA-F]{6}$/

export function validTagColor(color: string | null | undefined): string | null {
  return typeof color === 'string' && TAG_COLOR.test(color) ? color : null
}

export function tagDotColor(color: string | null | undefined, fallback: string): string {
  return validTagColor(color) ?? fallback
}

/** A chip tinted with its tag's colour (alpha 22, border alpha 44); untinted without one. */
export function chipStyle(color: string | null | undefined): Record<string, string> {
  const c = validTagColor(color)
  return c ? { background: `${c}22`, border: `1px solid ${c}44` } : {}
}

/** The picker's value for a tag colour: the digits without "#", or "" for none. */
export function pickerValue(color: string | null | undefined): string {
  return color ? color.replace(/^#/, '') : ''
}

/** The colour sent for a picker value: "#" and the digits, or none when nothing was picked. */
export function colorFromPicker(value: string | null | undefined): string | null {
  return value ? `#${value}` : null
}

const query = (search: string) => search.trim().toLowerCase()

/** The store's tags not yet on the note. */
export function availableTags<T extends ListedTag>(tags: readonly T[], assigned: readonly ListedTag[]): T[] {
  const on = new Set(assigned.map((t) => t.id))
  return tags.filter((t) => !on.has(t.id))
}

/** The available tags whose name contains the search, in the store's order. */
export function shownTags<T extends ListedTag>(available: readonly T[], search: string): T[] {
  const q = query(search)
  return q ? available.filter((t) => t.name.toLowerCase().includes(q)) : [...available]
}

/** Whether the search names a tag that exists, assigned or not (an empty search counts as existing). */
export function tagNameExists(tags: readonly ListedTag[], search: string): boolean {
  const q = query(search)
  return q === '' || tags.some((t) => t.name.toLowerCase() === q)
}
