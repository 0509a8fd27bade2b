// Whether two note lists hold the same notes in the same order, field by
// field. Writing a large list costs its whole serialisation on the page's
// thread; a sync that brings back the list as it was need not pay it.
import type { Note } from './noteRecords'

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every((k) => Object.hasOwn(b, k) && sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]))
}

/** Whether two notes hold the same fields with the same values. */
export const sameNote = (a: unknown, b: unknown): boolean => sameValue(a, b)

export function sameNoteList(a: readonly unknown[], b: readonly Note[]): boolean {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false
  return true
}
