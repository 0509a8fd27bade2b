import { Node } from '@tiptap/core'
import { VueNodeViewRenderer } from '@tiptap/vue-3'
import { readFormulaSource } from '../content/sourceBlockMarkup'
import MathInlineView from './MathInlineView.vue'
import { sourceNodeParts } from './sourceNode'

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    mathInline: { insertMathInline: (latex?: string) => ReturnType }
  }
}

export const MathInline = Node.create({
  name: 'mathInline',
  group: 'inline',
  inline: true,
  atom: true,

  ...sourceNodeParts({ attribute: 'latex', tag: 'span', marker: 'data-math-inline', className: 'math-inline', defaultSource: '', read: readFormulaSource }),

  addCommands() {
    return {
      insertMathInline:
        (latex = '') =>
        ({ commands }) =>
          commands.insertContent({ type: this.name, attrs: { latex } }),
    }
  },

  addNodeView() {
    return VueNodeViewRenderer(MathInlineView)
  },
})
