import { toRaw } from 'vue'

// One plain copy per list: the tree and the home page derive from the same one.
const plainCopies = new WeakMap<object, object[]>()

/**
 * The notes store's list as plain objects, for lists derived from all of it.
 * The store never changes a note in place (a change replaces the note and
 * the list), so the derived lists follow the list itself; reading its
 * thousands of notes through reactive proxies would track every field of
 * every note on each change.
 */
export function plainNotes<T extends object>(list: readonly T[]): T[] {
  const raw = toRaw(list)
  let plain = plainCopies.get(raw) as T[] | undefined
  if (!plain) {
    plain = raw.map((n) => toRaw(n))
    plainCopies.set(raw, plain)
  }
  return plain
}
