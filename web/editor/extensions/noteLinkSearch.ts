import { isTempId } from '@/shared/localNoteIds'
import { displayTitle } from '@/shared/noteTitle'

export interface NoteMenuItem {
  id: string
  label: string
}

/** What the menu reads of a note held in the notes list. */
export interface HeldNote {
  id: string
  type: string
  title: string
  content: string
}

const MAX_ITEMS = 10

function menuItem(n: { id: string; title?: unknown }): NoteMenuItem {
  return { id: n.id, label: displayTitle(typeof n.title === 'string' ? n.title : '') }
}

/** Menu items from a note-list answer: notes only (no notebooks), in the server's order, at most ten. */
export function noteMenuItems(answer: unknown): NoteMenuItem[] {
  if (!Array.isArray(answer)) return []
  const items: NoteMenuItem[] = []
  for (const n of answer) {
    if (items.length >= MAX_ITEMS) break
    if (!n || typeof n !== 'object' || n.type !== 'note' || typeof n.id !== 'string') continue
    items.push(menuItem(n))
  }
  return items
}

/**
 * Menu items from the notes already held in the page that the server knows,
 * matched the way the server's search matches (title or content containing
 * the query, in any case) and in the list's order. It stops at the tenth match, so a key
 * typed into the menu of a large account costs a short walk, not a scan.
 */
export function heldNoteMenuItems(notes: readonly HeldNote[], query: string): NoteMenuItem[] {
  const q = query.trim().toLowerCase()
  const items: NoteMenuItem[] = []
  for (const n of notes) {
    if (items.length >= MAX_ITEMS) break
    // A note made offline has an id of this page's own until the server takes
    // it; a link to that id would lead nowhere once the server's id replaces it.
    if (n.type !== 'note' || isTempId(n.id)) continue
    if (q && !n.title.toLowerCase().includes(q) && !n.content.toLowerCase().includes(q)) continue
    items.push(menuItem(n))
  }
  return items
}

/** The one request the search makes, as the page's API client answers it: the editor knows no client. */
export interface NoteListApi {
  get(path: string, params: Record<string, string>): Promise<unknown>
}

export interface NoteLinkSearchDeps {
  api: () => NoteListApi
  /** The notes list the page holds, or null when it holds none yet. */
  heldNotes: () => readonly HeldNote[] | null
}

/**
 * The "@" menu's search; any failure gives an empty list. It reads the list
 * the page already holds (which the sidebar keeps in step with the server):
 * asking the server instead would bring back every matching note with its
 * content, megabytes for a short query on a large account, on every key.
 * Only a page that holds no list yet asks the server.
 */
export function createNoteLinkSearch(deps: NoteLinkSearchDeps): (query: string) => Promise<NoteMenuItem[]> {
  return async (query) => {
    try {
      const held = deps.heldNotes()
      if (held && held.length > 0) return heldNoteMenuItems(held, query)
      const params: Record<string, string> = { all: 'true' }
      if (query) params.search = query
      return noteMenuItems(await deps.api().get('/api/notes', params))
    } catch {
      return []
    }
  }
}
