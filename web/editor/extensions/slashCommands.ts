import { Extension, type Editor } from '@tiptap/core'
import { PluginKey } from '@tiptap/pm/state'
import Suggestion, { type SuggestionProps } from '@tiptap/suggestion'
import { VueRenderer } from '@tiptap/vue-3'
import type { Instance } from 'tippy.js'
import SlashCommandList from './SlashCommandList.vue'
import { filterSlashCommands, type SlashCommandItem } from './slashCommandItems'
import { createSuggestionPopup, movePopup } from './suggestionPopup'

export const slashCommandsPluginKey = new PluginKey('slashCommands')

type ListExposed = { onKeyDown: (e: KeyboardEvent) => boolean }

/**
 * Scrolls the block the command put at this top-level index into view, once
 * it is drawn: a table or a formula inserted near the bottom of the window
 * would otherwise open out of sight.
 */
function revealBlock(editor: Editor, index: number): void {
  requestAnimationFrame(() => {
    if (editor.isDestroyed) return
    const { doc } = editor.state
    if (index >= doc.childCount) return
    let pos = 0
    for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize
    // Inserted after an empty paragraph that stayed: the next block is the new one.
    const at = doc.child(index)
    if (at.type.name === 'paragraph' && at.content.size === 0 && index + 1 < doc.childCount) pos += at.nodeSize
    const dom = editor.view.nodeDOM(pos)
    if (dom instanceof Element) dom.scrollIntoView({ block: 'nearest' })
  })
}

export const SlashCommands = Extension.create({
  name: 'slashCommands',

  addProseMirrorPlugins() {
    return [
      Suggestion<SlashCommandItem, SlashCommandItem>({
        editor: this.editor,
        char: '/',
        pluginKey: slashCommandsPluginKey,
        // Only as the first text of a top-level block or a paragraph.
        allow: ({ state, range }) => {
          const $from = state.doc.resolve(range.from)
          const block = $from.parent
          return ($from.depth === 1 || block.type.name === 'paragraph') && block.textContent.startsWith('/')
        },
        items: ({ query }) => filterSlashCommands(query),
        command: ({ editor, range, props: item }) => {
          editor.chain().focus().deleteRange(range).run()
          const index = editor.state.doc.resolve(range.from).index(0)
          item.command(editor)
          revealBlock(editor, index)
        },
        render: () => {
          let list: VueRenderer | null = null
          let popup: Instance | null = null
          return {
            onStart: (props: SuggestionProps<SlashCommandItem, SlashCommandItem>) => {
              list = new VueRenderer(SlashCommandList, { props: { items: props.items, command: props.command }, editor: props.editor })
              if (list.element) popup = createSuggestionPopup(props.clientRect, list.element)
            },
            onUpdate: (props: SuggestionProps<SlashCommandItem, SlashCommandItem>) => {
              list?.updateProps({ items: props.items, command: props.command })
              movePopup(popup, props.clientRect)
            },
            onKeyDown: ({ event }) => {
              if (event.key === 'Escape') {
                popup?.hide()
                return true
              }
              return (list?.ref as ListExposed | undefined)?.onKeyDown(event) ?? false
            },
            onExit: () => {
              popup?.destroy()
              list?.destroy()
              popup = null
              list = null
            },
          }
        },
      }),
    ]
  },
})
