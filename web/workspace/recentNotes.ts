export const RECENT_NOTES_SHOWN = 12

interface ListedNote {
  type: string
  updated_at: string
}

// The list is replaced on every change, but most of its notes stay the same
// objects: each note's time is parsed once, not on every change.
const parsedTimes = new WeakMap<object, number>()

/** Milliseconds of a note's time; an unreadable one counts as the oldest. */
function timeOf(note: ListedNote): number {
  let t = parsedTimes.get(note)
  if (t === undefined) {
    t = Date.parse(note.updated_at)
    if (Number.isNaN(t)) t = -Infinity
    parsedTimes.set(note, t)
  }
  return t
}

/**
 * The most recently changed notes, newest first; notebooks are left out and
 * notes changed at the same moment keep their list order. One pass over the
 * list, so that a long list costs no full sort on every change.
 */
export function recentNotes<T extends ListedNote>(notes: readonly T[], limit = RECENT_NOTES_SHOWN): T[] {
  const best: { n: T; t: number }[] = []
  if (limit <= 0) return []
  for (const n of notes) {
    if (n.type !== 'note') continue
    const t = timeOf(n)
    if (best.length === limit && t <= best[best.length - 1].t) continue
    let at = best.length
    while (at > 0 && best[at - 1].t < t) at -= 1
    best.splice(at, 0, { n, t })
    if (best.length > limit) best.pop()
  }
  return best.map(({ n }) => n)
}
