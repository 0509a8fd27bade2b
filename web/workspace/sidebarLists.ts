// The lists the sidebar shows, derived from the notes store's list. Notebooks
// are listed flat, whatever their parent; a notebook is never a child of
// another one in the tree, so a notebook that names itself or a missing
// parent cannot loop or vanish. A note whose notebook is not listed shows
// under neither a notebook nor "Pages".
import { recentNotes } from './recentNotes'

export const SIDEBAR_RECENT_SHOWN = 5

export interface SidebarNote {
  id: string
  title: string
  type: string
  parent_id: string | null
  is_pinned: boolean
  is_default: boolean
  updated_at: string
}

const collator = new Intl.Collator()

/** The Inbox first, then the other notebooks by title, locale-aware. */
export function notebookList<T extends SidebarNote>(notes: readonly T[]): T[] {
  return notes
    .filter((n) => n.type === 'folder')
    .sort((a, b) => Number(b.is_default) - Number(a.is_default) || collator.compare(a.title ?? '', b.title ?? ''))
}

export interface SidebarLists<T> {
  notebooks: T[]
  pinned: T[]
  recent: T[]
  rootNotes: T[]
  /** Notes by the id of their notebook, pinned ones included, in list order. */
  children: Map<string, T[]>
}

/** The sidebar's lists but the recent notes, which the first paint can do without. */
export function sidebarTree<T extends SidebarNote>(notes: readonly T[]): Omit<SidebarLists<T>, 'recent'> {
  const pinned: T[] = []
  const rootNotes: T[] = []
  const children = new Map<string, T[]>()
  for (const n of notes) {
    if (n.type !== 'note') continue
    if (n.is_pinned) pinned.push(n)
    if (n.parent_id === null || n.parent_id === undefined) {
      if (!n.is_pinned) rootNotes.push(n)
      continue
    }
    const list = children.get(n.parent_id)
    if (list) list.push(n)
    else children.set(n.parent_id, [n])
  }
  return { notebooks: notebookList(notes), pinned, rootNotes, children }
}

export function sidebarLists<T extends SidebarNote>(notes: readonly T[]): SidebarLists<T> {
  return { ...sidebarTree(notes), recent: recentNotes(notes, SIDEBAR_RECENT_SHOWN) }
}

/** How many notes (not notebooks) sit directly in a notebook. */
export function directNoteCount(notes: readonly SidebarNote[], notebookId: string): number {
  return notes.reduce((n, note) => n + (note.type === 'note' && note.parent_id === notebookId ? 1 : 0), 0)
}

/** The question asked before a notebook goes to the trash. */
export function notebookDeletionMessage(title: string | null | undefined, noteCount: number): string {
  const name = `"${title || 'notebook'}"`
  return noteCount > 0 ? `Delete ${name} and its ${noteCount} note(s)?` : `Delete ${name}?`
}

/**
 * Whether a drop on "Pages" moves the dragged note to the top level: only a
 * listed note that sits in a notebook; a top-level note stays where it is.
 */
export function movesToRoot(notes: readonly SidebarNote[], draggedId: string): boolean {
  const note = notes.find((n) => n.id === draggedId)
  return note !== undefined && note.parent_id !== null && note.parent_id !== undefined
}
