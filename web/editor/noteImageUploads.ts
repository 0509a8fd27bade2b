// The one set of image uploads of the main window: it outlives each note's
// editor, so that an upload that ends after the user moved on still reaches
// its note.
import { getSchema } from '@tiptap/core'
import type { Schema } from '@tiptap/pm/model'
import { watch } from 'vue'
import { useApi } from '@/core/client/registries'
import { sessionAccount } from '@/core/client/sessionAccount'
import { useAuthStore } from '@/core/desktop/desktopAuthStore'
import { getServerBase } from '@/core/desktop/serverBase'
import { probeHealth } from '@/data/healthProbe'
import { getNotesStore } from '@/data/notesStore'
import { checkedNoteOf, notePath } from '@/data/saveConflict'
import { isRefusedForGood } from '@/data/syncFailures'
import { createEditorExtensions } from './extensions/editorExtensions'
import { readAsDataUrl } from './extensions/imageFiles'
import { createImageUploads, type ImageUploads } from './extensions/imageUploads'
import { idbUploadJournal } from './uploadJournal'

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

/** The first wait before a failed upload is sent again; it doubles each time, up to the last. */
const RETRY_FIRST_MS = 2000
const RETRY_LAST_MS = 60_000

/**
 * Resolves when the server answers its health probe again: at once on the
 * web view's `online` event or the notes store's reconnect, else at the
 * next probe, which comes later each attempt.
 */
function serverBack(attempt: number): Promise<void> {
  const wait = Math.min(RETRY_LAST_MS, RETRY_FIRST_MS * 2 ** attempt)
  return new Promise((resolve) => {
    let over = false
    let timer: ReturnType<typeof setTimeout> | null = null
    const store = getNotesStore()
    const stopWatch = watch(
      () => store.reconnected,
      (back) => {
        if (back) void probe()
      },
    )
    const onOnline = () => void probe()
    window.addEventListener('online', onOnline)
    const schedule = () => {
      timer = setTimeout(() => void probe(), wait)
    }
    async function probe(): Promise<void> {
      if (over) return
      if (timer !== null) clearTimeout(timer)
      timer = null
      if (!(await probeHealth(getServerBase()))) {
        if (!over && timer === null) schedule()
        return
      }
      if (over) return
      over = true
      stopWatch()
      window.removeEventListener('online', onOnline)
      resolve()
    }
    schedule()
  })
}

const attachmentAddress = (id: string) => `${getServerBase()}/api/public/attachments/${id}`

/**
 * An attachment of the note made from this file by an upload whose answer
 * never came: same name, type and size, and not shown in the note already.
 */
async function findUploaded(noteId: string, file: File): Promise<string | null> {
  const list = await useApi().get<unknown>(`${notePath(noteId)}/attachments`)
  if (!Array.isArray(list)) return null
  const content = getNotesStore().getCachedNoteData(noteId)?.content ?? ''
  for (const item of list as { id?: unknown; filename?: unknown; mime_type?: unknown; size?: unknown }[]) {
    if (typeof item?.id !== 'string' || item.filename !== file.name || item.size !== file.size) continue
    if (file.type && item.mime_type !== file.type) continue
    const address = attachmentAddress(item.id)
    if (!content.includes(address)) return address
  }
  return null
}

let schema: Schema | null = null
const noteSchema = () =>
  (schema ??= getSchema(createEditorExtensions({ resolveAttachmentSrc: async () => null, searchNotesForLink: async () => [], onNavigate: () => undefined })))

let uploads: ImageUploads | null = null

export function noteImageUploads(): ImageUploads {
  uploads ??= createImageUploads({
    async upload(noteId, file) {
      const form = new FormData()
      form.append('file', file)
      const answer = await useApi().upload<{ id?: unknown }>(`/api/notes/${encodeURIComponent(noteId)}/attachments`, form)
      return answer && typeof answer.id === 'string' && answer.id ? attachmentAddress(answer.id) : null
    },
    readAsDataUrl,
    async settledContent(noteId) {
      await savesSettled()
      const cached = getNotesStore().getCachedNoteData(noteId)?.content
      if (cached !== undefined) return cached
      // A note this device holds no copy of (an upload resumed after a restart): the server's.
      try {
        return checkedNoteOf(await useApi().get(notePath(noteId)), noteId).content
      } catch {
        return null
      }
    },
    async saveContent(noteId, html) {
      await getNotesStore()
        .updateNote(noteId, { content: html })
        .catch(() => undefined)
    },
    journal: idbUploadJournal(),
    account: () => {
      try {
        return sessionAccount(useAuthStore())
      } catch {
        // No session store (a page without sign-in): uploads belong to no account.
        return null
      }
    },
    mayRetry: (e) => !isRefusedForGood(e),
    serverBack,
    findUploaded,
    schema: noteSchema,
  })
  return uploads
}
