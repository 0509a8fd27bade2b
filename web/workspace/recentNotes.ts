export const RECENT_NOTES_SHOWN = 12

interface ListedNote {
  type: string
  updated_at: string
}

/** The most recently changed notes, newest first; notebooks are left out. */
export function recentNotes<T extends ListedNote>(notes: readonly T[], limit = RECENT_NOTES_SHOWN): T[] {
  return notes
    .filter((n) => n.type === 'note')
    .map((n) => ({ n, t: Date.parse(n.updated_at) }))
    .sort((a, b) => b.t - a.t)
    .slice(0, limit)
    .map(({ n }) => n)
}
