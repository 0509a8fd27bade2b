// The one set of image uploads of the main window: it outlives each note's
// editor, so that an upload that ends after the user moved on still reaches
// its note.
import { watch } from 'vue'
import { useApi } from '@/core/client/registries'
import { getServerBase } from '@/core/desktop/serverBase'
import { getNotesStore } from '@/data/notesStore'
import { readAsDataUrl } from './extensions/imageFiles'
import { createImageUploads, type ImageUploads } from './extensions/imageUploads'

/** Resolves once the store has no save on its way, so that its copy of a note holds what was sent. */
function savesSettled(): Promise<void> {
  const store = getNotesStore()
  return new Promise((resolve) => {
    const stop = watch(
      () => store.saving,
      (saving) => {
        if (saving) return
        queueMicrotask(() => stop())
        resolve()
      },
      { immediate: true },
    )
  })
}

let uploads: ImageUploads | null = null

export function noteImageUploads(): ImageUploads {
  uploads ??= createImageUploads({
    async upload(noteId, file) {
      const form = new FormData()
      form.append('file', file)
      const answer = await useApi().upload<{ id?: unknown }>(`/api/notes/${encodeURIComponent(noteId)}/attachments`, form)
      return answer && typeof answer.id === 'string' && answer.id ? `${getServerBase()}/api/public/attachments/${answer.id}` : null
    },
    readAsDataUrl,
    async settledContent(noteId) {
      await savesSettled()
      return getNotesStore().getCachedNoteData(noteId)?.content ?? null
    },
    async saveContent(noteId, html) {
      await getNotesStore()
        .updateNote(noteId, { content: html })
        .catch(() => undefined)
    },
  })
  return uploads
}
