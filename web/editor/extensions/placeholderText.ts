import type { Editor } from '@tiptap/core'
import type { Node as PmNode } from '@tiptap/pm/model'

export const EMPTY_DOCUMENT_PLACEHOLDER = 'Start writing... (type / for commands)'

/** The hint shown in an empty block that holds the cursor. */
export function placeholderText({ editor, node }: { editor: Editor; node: PmNode }): string {
  if (node.type.name === 'heading') return 'Heading'
  return editor.isEmpty ? EMPTY_DOCUMENT_PLACEHOLDER : ''
}
