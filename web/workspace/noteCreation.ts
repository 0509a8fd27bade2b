// New notes and notebooks from the sidebar and the keyboard. Creating either
// ends a tag filter, so that the new entry shows in the tree.
import { useRouter } from 'vue-router'
import { getNotesStore } from '@/data/notesStore'
import { getTagsStore } from '@/data/tagsStore'
import { notePath } from '@/shared/notePath'

export const NEW_NOTEBOOK_TITLE = 'New Notebook'

export function useNoteCreation() {
  const notes = getNotesStore()
  const tags = getTagsStore()
  const router = useRouter()

  /**
   * A new empty note, at the top level or in a notebook, then opened
   * (offline: under its temporary id). `created` runs before it is opened.
   */
  async function createPage(notebookId?: string, created?: () => void): Promise<void> {
    tags.clearFilter()
    const note = await notes.createNote(
      notebookId === undefined ? { title: '', type: 'note' } : { title: '', type: 'note', parent_id: notebookId },
    )
    created?.()
    await router.push(notePath(note.id))
  }

  /** A new notebook; it takes its place in the sorted list, nothing is opened. */
  async function createNotebook(): Promise<void> {
    tags.clearFilter()
    await notes.createNote({ title: NEW_NOTEBOOK_TITLE, type: 'folder' })
  }

  return { createPage, createNotebook }
}
