import { ref, type Ref } from 'vue'
import type { Editor as CoreEditor } from '@tiptap/core'
import type { EditorView } from '@tiptap/pm/view'
import { attachHeldViewport, type HeldViewport } from '../content/heldViewport'
import { createOpeningSlices, type OpeningSlices } from '../content/openingSlices'

/** What the editor learns when a long note is all parsed. */
export interface OpeningDone {
  /** The document changed while it was being opened: the change may go out now. */
  changed: (e: CoreEditor) => void
  /** The whole note is in place. */
  done: () => void
}

export interface EditorOpening {
  opening: OpeningSlices
  headSpacer: Ref<HTMLElement | null>
  tailSpacer: Ref<HTMLElement | null>
  /** A change was typed before the whole note was parsed. */
  changedWhileOpening: boolean
  /** The text being opened in slices, which the page may hand in again meanwhile. */
  openingHtml: string | null
  heldViewport: HeldViewport | null
  /** Starts opening the note in the editor's view, with the held blocks' spacers around it. */
  start: (view: EditorView) => void
  destroy: () => void
}

// A long note opens with its first screen and gets the rest parsed in idle
// slices, held outside the editor (see openingSlices); until all is parsed
// nothing of it is sent, and a change typed meanwhile goes out then.
export function useOpeningSlices(editor: Readonly<Ref<CoreEditor | undefined>>, done: OpeningDone): EditorOpening {
  const state: EditorOpening = {
    opening: createOpeningSlices({
      onMoved: () => state.heldViewport?.resize(),
      onDone: () => {
        state.openingHtml = null
        const e = editor.value
        if (state.changedWhileOpening && e && !e.isDestroyed) {
          state.changedWhileOpening = false
          done.changed(e)
        }
        done.done()
      },
    }),
    headSpacer: ref<HTMLElement | null>(null),
    tailSpacer: ref<HTMLElement | null>(null),
    changedWhileOpening: false,
    openingHtml: null,
    heldViewport: null,
    start(view) {
      const head = state.headSpacer.value
      const tail = state.tailSpacer.value
      if (head && tail) state.heldViewport = attachHeldViewport(view, state.opening, { head, tail })
      state.opening.start(view)
    },
    destroy() {
      state.opening.cancel()
      state.heldViewport?.destroy()
    },
  }
  return state
}
