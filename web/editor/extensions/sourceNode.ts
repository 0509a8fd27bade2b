import { mergeAttributes, type Editor, type NodeConfig } from '@tiptap/core'
import type { Node as PmNode } from '@tiptap/pm/model'
import { caretAfterBlock } from './caretPlacement'

export interface SourceNodeShape {
  /** The attribute holding the source (`latex`, `code`). */
  attribute: string
  /** The element written and read (`div`, `span`). */
  tag: string
  /** The marker attribute that recognises the element when read back. */
  marker: string
  className: string
  defaultSource: string
  /** Reads the source from the element, as the text that was written. */
  read: (el: HTMLElement) => string
}

const sourceOf = (node: PmNode, attribute: string) => String(node.attrs[attribute] ?? '')

/**
 * The schema parts shared by the formula and diagram nodes: one source
 * attribute, written to the attribute and again as the element's text so a
 * reader that does not render it still shows the source.
 */
export function sourceNodeParts(shape: SourceNodeShape): Pick<NodeConfig, 'addAttributes' | 'parseHTML' | 'renderHTML' | 'renderText'> {
  return {
    addAttributes() {
      return {
        [shape.attribute]: {
          default: shape.defaultSource,
          parseHTML: shape.read,
          renderHTML: (attrs: Record<string, unknown>) => ({ [shape.attribute]: String(attrs[shape.attribute] ?? '') }),
        },
      }
    },
    parseHTML() {
      return [{ tag: `${shape.tag}[${shape.marker}]` }]
    },
    renderHTML({ node, HTMLAttributes }) {
      return [shape.tag, mergeAttributes(HTMLAttributes, { [shape.marker]: '', class: shape.className }), sourceOf(node, shape.attribute)]
    },
    renderText({ node }) {
      return sourceOf(node, shape.attribute)
    },
  }
}

/** Keys of the block source editors: Ctrl/Cmd+Enter saves, Escape cancels. */
export function handleSourceEditorKey(e: KeyboardEvent, save: () => void, cancel: () => void): void {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault()
    save()
  } else if (e.key === 'Escape') {
    e.preventDefault()
    cancel()
  }
}

/**
 * After a block's source editor closes, the keys go back to the document,
 * with the caret in the text after the block, or the next keys would reach
 * nothing.
 */
export function caretAfterSourceBlock(editor: Editor, getPos: () => number | undefined): void {
  if (editor.isDestroyed) return
  const pos = getPos()
  if (typeof pos !== 'number') return
  editor.view.dispatch(caretAfterBlock(editor.state.tr, pos).scrollIntoView())
  editor.view.focus()
}
