// What one feature shows or runs for another, handed in here so that the
// features never import each other. The components are fetched on first
// use: the sign-in page pays for none of them.
import { defineAsyncComponent, type App } from 'vue'
import '@/assistant/assistantSignOut'
import { sendKeptPatches } from '@/editor/page/unsentPatches'
import { assistantPanelKey, keptChangesKey, keptUploadsKey, noteAttachmentsKey, noteTagsKey } from '@/shared/featurePartKeys'
import { useNotesStore } from './stores'

export function provideFeatureParts(app: App): void {
  app.provide(
    assistantPanelKey,
    defineAsyncComponent(() => import('@/assistant/AiAssistantPanel.vue')),
  )
  app.provide(
    noteTagsKey,
    defineAsyncComponent(() => import('@/workspace/NoteTagAssigner.vue')),
  )
  app.provide(
    noteAttachmentsKey,
    defineAsyncComponent(() => import('@/workspace/AttachmentPanel.vue')),
  )
  // Sent at once, before the drafts of a run that ended without a word.
  app.provide(keptChangesKey, (account) => {
    const notes = useNotesStore()
    return sendKeptPatches(localStorage, account, (id, patch) => notes.updateNote(id, patch))
  })
  // Run once the drafts are sent, so the pictures land in that text; the
  // editor's code is fetched then, in the background.
  app.provide(keptUploadsKey, () => import('@/editor/noteImageUploads').then((m) => m.noteImageUploads().resume()))
}
