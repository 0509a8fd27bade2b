import { mergeAttributes, Node } from '@tiptap/core'
import { VueNodeViewRenderer } from '@tiptap/vue-3'
import { readFormulaSource } from '../content/sourceBlockMarkup'
import MathBlockView from './MathBlockView.vue'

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

  addAttributes() {
    return {
      latex: {
        default: '',
        // As written: a source such as "2" must stay text.
        parseHTML: (el: HTMLElement) => readFormulaSource(el),
        renderHTML: (attrs: { latex?: string }) => ({ latex: attrs.latex ?? '' }),
      },
    }
  },

  parseHTML() {
    return [{ tag: 'div[data-math-block]' }]
  },

  renderHTML({ node, HTMLAttributes }) {
    return ['div', mergeAttributes(HTMLAttributes, { 'data-math-block': '', class: 'math-block' }), String(node.attrs.latex ?? '')]
  },

  renderText({ node }) {
    return String(node.attrs.latex ?? '')
  },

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
