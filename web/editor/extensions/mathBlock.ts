import { Node } from '@tiptap/core'
import { VueNodeViewRenderer } from '@tiptap/vue-3'
import { readFormulaSource } from '../content/sourceBlockMarkup'
import MathBlockView from './MathBlockView.vue'
import { sourceNodeParts } from './sourceNode'

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    mathBlock: { insertMathBlock: (latex?: string) => ReturnType }
  }
}

export const MathBlock = Node.create({
  name: 'mathBlock',
  group: 'block',
  atom: true,
  draggable: true,

  ...sourceNodeParts({ attribute: 'latex', tag: 'div', marker: 'data-math-block', className: 'math-block', defaultSource: '', read: readFormulaSource }),

  addCommands() {
    return {
      insertMathBlock:
        (latex = '') =>
        ({ commands }) =>
          commands.insertContent({ type: this.name, attrs: { latex } }),
    }
  },

  addNodeView() {
    return VueNodeViewRenderer(MathBlockView)
  },
})
