// Editors for the opening of long notes in slices, shared by its unit test
// and its benchmark: the whole note in one editor, and the note opened in
// slices whose queued work the caller runs by hand (a step at a time, or all).
import { Editor } from '@tiptap/core'
import { createEditorExtensions } from '../../web/editor/extensions/editorExtensions'
import { createOpeningSlices, type OpeningSizes } from '../../web/editor/content/openingSlices'

const hooks = { resolveAttachmentSrc: async () => null, searchNotesForLink: async () => [], onNavigate: () => {} }

export function wholeEditor(html: string): Editor {
  return new Editor({ element: document.createElement('div'), extensions: createEditorExtensions(hooks), content: html })
}

export interface SlicedOptions {
  /** The editor's sizes when not given. */
  sizes?: OpeningSizes
  onDone?: () => void
  onUpdate?: () => void
}

/** An editor opening `html` in slices; its scheduled work waits in `queue`. */
export function slicedEditor(html: string, options: SlicedOptions = {}) {
  const queue: (() => void)[] = []
  const schedule = (work: () => void) => {
    queue.push(work)
    return () => queue.splice(queue.indexOf(work) >>> 0, 1)
  }
  const opening = createOpeningSlices({ onDone: options.onDone ?? (() => {}), schedule, sizes: options.sizes })
  const editor = new Editor({
    element: document.createElement('div'),
    extensions: [...createEditorExtensions(hooks), opening.extension],
    content: html,
    onBeforeCreate: ({ editor: e }) => {
      const first = opening.prepare(e.schema, html)
      if (first) e.options.content = first as unknown as string
    },
    onUpdate: () => options.onUpdate?.(),
  })
  opening.start(editor.view)
  return { editor, opening, queue }
}
