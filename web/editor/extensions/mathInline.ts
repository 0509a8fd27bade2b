import { mergeAttributes, Node } from '@tiptap/core'
import { VueNodeViewRenderer } from '@tiptap/vue-3'
import { readFormulaSource } from '../content/sourceBlockMarkup'
import MathInlineView from './MathInlineView.vue'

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

  addAttributes() {
    return {
      latex: {
        default: '',
        parseHTML: (el: HTMLElement) => readFormulaSource(el),
        renderHTML: (attrs: { latex?: string }) => ({ latex: attrs.latex ?? '' }),
      },
    }
  },

  parseHTML() {
    return [{ tag: 'span[data-math-inline]' }]
  },

  renderHTML({ node, HTMLAttributes }) {
    return ['span', mergeAttributes(HTMLAttributes, { 'data-math-inline': '', class: 'math-inline' }), String(node.attrs.latex ?? '')]
  },

  renderText({ node }) {
    return String(node.attrs.latex ?? '')
  },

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
