// The note page's share and export actions: whether the share dialog is
// open, and the text an export writes out.
import { ref, type Ref } from 'vue'

export interface NoteExportSource {
  /** The note being edited; null while a note is on its way. */
  openId: Readonly<Ref<string | null>>
  /** The store's copy of the note, shown while none is being edited. */
  stored: () => { title: string; content: string } | null | undefined
  /** The title and content on the page. */
  shown: () => { title: string; content: string }
  /** Takes a change the editor still holds back (a long note sends its HTML when typing pauses). */
  takeEditorChange: () => void
}

export function useNoteExport(source: NoteExportSource) {
  const shareOpen = ref(false)

  /** What an export writes: the text on the page, with what the editor still holds, once a note is being edited. */
  function noteForExport(): { title: string; content: string } {
    if (!source.openId.value) {
      const stored = source.stored()
      return { title: stored?.title ?? '', content: stored?.content ?? '' }
    }
    source.takeEditorChange()
    return source.shown()
  }

  return { shareOpen, noteForExport }
}
