import type { ApiClient } from '@/core/client/apiClient'
import { displayTitle } from '@/workspace/noteTitle'

export interface NoteMenuItem {
  id: string
  label: string
}

const MAX_ITEMS = 10

/** Menu items from a note-list answer: notes only (no notebooks), in the server's order, at most ten. */
export function noteMenuItems(answer: unknown): NoteMenuItem[] {
  if (!Array.isArray(answer)) return []
  const items: NoteMenuItem[] = []
  for (const n of answer) {
    if (items.length >= MAX_ITEMS) break
    if (!n || typeof n !== 'object' || n.type !== 'note' || typeof n.id !== 'string') continue
    items.push({ id: n.id, label: displayTitle(typeof n.title === 'string' ? n.title : '') })
  }
  return items
}

/** The "@" menu's search; any failure gives an empty list. */
export async function searchNotesForLink(api: ApiClient, query: string): Promise<NoteMenuItem[]> {
  const params: Record<string, string> = { all: 'true' }
  if (query) params.search = query
  try {
    return noteMenuItems(await api.get('/api/notes', params))
  } catch {
    return []
  }
}
