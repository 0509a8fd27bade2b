// Changes that need the server (deleting, moving, sharing, the trash): none
// is kept for later, a failure goes back to the caller.
import { toRaw } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import type { Bound } from './accountFollower'
import { normalizeNoteList, type Note } from './noteRecords'
import type { FollowedAccount, NotesState } from './notesState'
import { checkedNote, notePath } from './replay'
import type { ShownNoteList } from './shownNoteList'
import { checkedReply } from './syncFailures'

export interface NoteServerChangeParts {
  useApi: () => ApiClient
  state: NotesState
  account: FollowedAccount
  list: ShownNoteList
  /** A note the server answered with: shown where it is on screen. */
  showSaved: (b: Bound, note: Note) => void
}

export function noteServerChanges({ useApi, state, account, list, showSaved }: NoteServerChangeParts) {
  const { currentNote, noteTree } = state
  const { bind, isCurrent } = account
  const { resolveId } = list

  async function ensureInbox(): Promise<Note> {
    const b = bind()
    const known = list.rawNotes().find((n) => n.is_default && n.type === 'folder')
    if (known) return known
    const inbox = checkedNote(await useApi().get('/api/notes/inbox'))
    if (isCurrent(b) && !list.listEntry(inbox.id)) list.appendToList(inbox)
    return inbox
  }

  async function deleteNote(id: string): Promise<void> {
    const b = bind()
    const noteId = resolveId(b, id)
    await useApi().del(notePath(noteId))
    if (!isCurrent(b)) return
    list.removeFromList((n) => n.id !== noteId)
    if (currentNote.value?.id === noteId) currentNote.value = null
  }

  async function deleteFolder(id: string): Promise<void> {
    const b = bind()
    const folderId = resolveId(b, id)
    await useApi().del(notePath(folderId))
    if (!isCurrent(b)) return
    const gone = (n: Note) => n.id === folderId || n.parent_id === folderId
    list.removeFromList((n) => !gone(n))
    if (currentNote.value && gone(currentNote.value)) currentNote.value = null
  }

  async function moveNote(id: string, parentId: string | null): Promise<Note> {
    const b = bind()
    const noteId = resolveId(b, id)
    const target = parentId === null ? null : resolveId(b, parentId)
    const moved = checkedNote(await useApi().patch(`${notePath(noteId)}/move`, { parent_id: target }))
    if (!isCurrent(b)) return moved
    list.replaceInList(moved)
    const open = currentNote.value && toRaw(currentNote.value)
    if (open?.id === moved.id) {
      // The move gave the note a new version; the open note takes it (and
      // only what the move changed), or its next save would be refused as
      // a conflict and the typing in it lost.
      currentNote.value = { ...open, parent_id: moved.parent_id, version: moved.version, updated_at: moved.updated_at }
    }
    return moved
  }

  async function fetchTree(id: string): Promise<void> {
    const b = bind()
    const tree = await useApi().get(`${notePath(resolveId(b, id))}/tree`)
    if (isCurrent(b)) noteTree.value = tree
  }

  async function togglePublic(id: string, isPublic: boolean, password?: string): Promise<Note> {
    const b = bind()
    const body: { is_public: boolean; share_password?: string } = { is_public: isPublic }
    if (password) body.share_password = password
    const shared = checkedNote(await useApi().patch(`${notePath(resolveId(b, id))}/share`, body))
    showSaved(b, shared)
    return shared
  }

  async function fetchTrash(): Promise<Note[]> {
    return checkedReply(normalizeNoteList(await useApi().get('/api/notes/trash')))
  }

  async function restoreNote(id: string): Promise<Note> {
    const b = bind()
    const restored = checkedNote(await useApi().patch(`${notePath(resolveId(b, id))}/restore`, {}))
    if (isCurrent(b)) list.appendToList(restored)
    return restored
  }

  async function permanentDeleteNote(id: string): Promise<void> {
    const b = bind()
    await useApi().del(`${notePath(resolveId(b, id))}/permanent`)
  }

  return { ensureInbox, deleteNote, deleteFolder, moveNote, fetchTree, togglePublic, fetchTrash, restoreNote, permanentDeleteNote }
}
