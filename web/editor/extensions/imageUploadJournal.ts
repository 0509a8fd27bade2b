// What the image uploads keep of an upload until its image is in the note,
// and the journal they keep it in. The page hands the journal in (one in
// IndexedDB, or none): the editor stores nothing itself.
import type { ImageAnchor } from './imageLanding'

export interface JournaledUpload {
  id: string
  /** The account the note belongs to; another account's uploads wait for it. */
  account: string | null
  noteId: string
  /** The blocks that stood before the image, where it lands again; null once the user removed it. */
  anchor: ImageAnchor | null
  file: Blob
  name: string
  type: string
}

export interface UploadJournal {
  put(entry: JournaledUpload): Promise<void>
  setAnchor(id: string, anchor: ImageAnchor | null): Promise<void>
  remove(id: string): Promise<void>
  all(): Promise<JournaledUpload[]>
}
