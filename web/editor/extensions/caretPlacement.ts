// Where the caret goes when the user did not put it into text: after a block
// that holds none, or at the end of the note.
import type { EditorState, Transaction } from '@tiptap/pm/state'
import { TextSelection } from '@tiptap/pm/state'

/** Whether the caret stands at the end of its text block: what is put in there goes before a new line. */
export function caretAtBlockEnd(state: EditorState): boolean {
  const { selection } = state
  const { $from } = selection
  return selection.empty && $from.parent.isTextblock && $from.parentOffset === $from.parent.content.size
}

/**
 * Puts the caret into text right after the block at `pos` (one that holds no
 * text: an image, a formula, a diagram, a table), adding an empty paragraph
 * when the next block cannot take it, so that the next keys land there.
 */
export function caretAfterBlock(tr: Transaction, pos: number, { newLine = false } = {}): Transaction {
  const node = tr.doc.nodeAt(pos)
  if (!node) return tr
  const after = pos + node.nodeSize
  const next = tr.doc.resolve(after).nodeAfter
  // With `newLine`, the text that follows is not joined: the caret goes on a line of its own.
  if (!next || !next.isTextblock || (newLine && next.content.size > 0)) {
    const paragraph = tr.doc.type.schema.nodes.paragraph
    const $after = tr.doc.resolve(after)
    if (!$after.parent.canReplaceWith($after.index(), $after.index(), paragraph)) return tr
    tr.insert(after, paragraph.create())
  }
  return tr.setSelection(TextSelection.create(tr.doc, after + 1))
}

/** The caret at the end of the document, in text: after a last block that holds none, in a new paragraph. */
export function caretAtDocumentEnd(state: EditorState): Transaction {
  const tr = state.tr
  const last = tr.doc.lastChild
  if (last && last.isTextblock) return tr.setSelection(TextSelection.atEnd(tr.doc))
  const end = tr.doc.content.size
  tr.insert(end, state.schema.nodes.paragraph.create())
  return tr.setSelection(TextSelection.create(tr.doc, end + 1))
}
