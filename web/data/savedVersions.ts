// What saves need to remember of the versions this device read or saved: the
// whole texts of a note's last server version (to merge a conflict block by
// block) and, per note, the last save whose answer held another writer's
// blocks besides what was sent. Only for a few notes (the ones being
// edited), and only while the account stays.
import type { Note } from './noteRecords'
import type { MergedSave, VersionTexts } from './saveConflict'

const VERSION_TEXTS_KEPT = 8

export function savedVersions() {
  const versionTexts = new Map<string, VersionTexts>()
  const mergedSaves = new Map<string, MergedSave>()

  function rememberMerged(noteId: string, over: number, sent: Record<string, unknown>, result: Note): void {
    const texts: MergedSave['sent'] = {}
    if (typeof sent.title === 'string') texts.title = sent.title
    if (typeof sent.content === 'string') texts.content = sent.content
    mergedSaves.set(noteId, { over, sent: texts, result })
  }

  /** The server's copy of a note was read or saved: its texts are the ones a conflict merges against. */
  function heard(note: Note): void {
    versionTexts.delete(note.id)
    versionTexts.set(note.id, { version: note.version, title: note.title, content: note.content })
    if (versionTexts.size > VERSION_TEXTS_KEPT) versionTexts.delete(versionTexts.keys().next().value!)
  }

  return {
    heard,
    /** The kept texts of this version of the note, if those are the ones kept. */
    textsOf(noteId: string, version: number): VersionTexts | null {
      const texts = versionTexts.get(noteId)
      return texts && texts.version === version ? texts : null
    },
    /** The note's last save that came back merged, if its next change is still built on it. */
    lastMerged: (noteId: string): MergedSave | undefined => mergedSaves.get(noteId),
    /** A save sent `sent` over `over` and was answered with `saved`: kept when the answer holds more than was sent. */
    answered(noteId: string, over: number, sent: Record<string, unknown>, saved: Note): void {
      if (typeof sent.title === 'string' && sent.title !== saved.title) rememberMerged(noteId, over, sent, saved)
      else if (typeof sent.content === 'string' && sent.content !== saved.content) rememberMerged(noteId, over, sent, saved)
      else mergedSaves.delete(noteId)
    },
    clear(): void {
      versionTexts.clear()
      mergedSaves.clear()
    },
  }
}

export type SavedVersions = ReturnType<typeof savedVersions>
