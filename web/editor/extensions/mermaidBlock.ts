import { mergeAttributes, Node } from '@tiptap/core'
import { VueNodeViewRenderer } from '@tiptap/vue-3'
import { DEFAULT_DIAGRAM_SOURCE, readDiagramSource } from '../content/sourceBlockMarkup'
import MermaidBlockView from './MermaidBlockView.vue'

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    mermaidBlock: { insertMermaidBlock: (code?: string) => ReturnType }
  }
}

export const MermaidBlock = Node.create({
  name: 'mermaidBlock',
  group: 'block',
  atom: true,
  draggable: true,

  addAttributes() {
    return {
      code: {
        default: DEFAULT_DIAGRAM_SOURCE,
        parseHTML: (el: HTMLElement) => readDiagramSource(el),
        renderHTML: (attrs: { code?: string }) => ({ code: attrs.code ?? '' }),
      },
    }
  },

  parseHTML() {
    return [{ tag: 'div[data-mermaid]' }]
  },

  renderHTML({ node, HTMLAttributes }) {
    return ['div', mergeAttributes(HTMLAttributes, { 'data-mermaid': '', class: 'mermaid-block' }), String(node.attrs.code ?? '')]
  },

  renderText({ node }) {
    return String(node.attrs.code ?? '')
  },

  addCommands() {
    return {
      insertMermaidBlock:
        (code = '') =>
        ({ commands }) =>
          commands.insertContent({ type: this.name, attrs: { code } }),
    }
  },

  addNodeView() {
    return VueNodeViewRenderer(MermaidBlockView)
  },
})
