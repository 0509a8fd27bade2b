import { Node } from '@tiptap/core'
import { VueNodeViewRenderer } from '@tiptap/vue-3'
import { DEFAULT_DIAGRAM_SOURCE, readDiagramSource } from '../content/sourceBlockMarkup'
import MermaidBlockView from './MermaidBlockView.vue'
import { sourceNodeParts } from './sourceNode'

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

  ...sourceNodeParts({
    attribute: 'code',
    tag: 'div',
    marker: 'data-mermaid',
    className: 'mermaid-block',
    defaultSource: DEFAULT_DIAGRAM_SOURCE,
    read: readDiagramSource,
  }),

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
