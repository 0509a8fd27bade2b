import type { EditorHooks } from './extensions/editorExtensions'
import type { ImageUploads } from './extensions/imageUploads'

/**
 * What the editor needs from the page that holds it: the note look-ups its
 * extensions make, the uploads of pictures put into the note, and the ways
 * out of the editor (another note, an address). The editor itself knows no
 * server, store or route.
 */
export interface NoteEditorHooks extends EditorHooks {
  imageUploads: ImageUploads
  /** The address of a note inside the application. */
  notePath: (noteId: string) => string
  /** How a note's title is shown, when a link to it turns back into text. */
  noteTitle: (title: string | null | undefined) => string
  /** Opens an address that may leave the application. */
  openAddress: (url: string) => void
  /** Whether a note can open in a tab of its own beside this one. */
  hasTabs: () => boolean
  /**
   * Files dropped from another program: whether a drop brings any (asked
   * in the drop handler itself), and the files.
   */
  dropHasFiles: (e: DragEvent) => boolean
  droppedFiles: (e: DragEvent) => Promise<File[]>
}
