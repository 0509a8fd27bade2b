import { mergeAttributes, Node } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import Suggestion, { type SuggestionOptions } from '@tiptap/suggestion'
import { NOTE_LINK_SIGN, noteLinkAttributes, noteLinkLabel } from '../content/noteLinkMarkup'
import { displayTitle } from '@/shared/noteTitle'
import type { NoteMenuItem } from './noteLinkSearch'

export const noteLinkSuggestionPluginKey = new PluginKey('noteLinkSuggestion')
export const noteLinkClickPluginKey = new PluginKey('noteLinkClick')

export interface NoteLinkOptions {
  HTMLAttributes: Record<string, string>
  onNavigate: ((id: string) => void) | null
  suggestion: Partial<SuggestionOptions<NoteMenuItem, NoteMenuItem>>
}

export const NoteLink = Node.create<NoteLinkOptions>({
  name: 'noteLink',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  // Read ahead of the link mark's rule for `a[href]`.
  priority: 1100,

  addOptions() {
    return {
      HTMLAttributes: {},
      onNavigate: null,
      suggestion: {
        char: '@',
        pluginKey: noteLinkSuggestionPluginKey,
        command: ({ editor, range, props }) => {
          editor
            .chain()
            .focus()
            .insertContentAt(range, [
              { type: 'noteLink', attrs: { id: props.id, label: props.label } },
              { type: 'text', text: ' ' },
            ])
            .run()
        },
        // Only where the block may hold a note link (not in a code block).
        allow: ({ state, range }) => {
          const $from = state.doc.resolve(range.from)
          const type = state.schema.nodes.noteLink
          return !!type && $from.parent.type.contentMatch.matchType(type) !== null
        },
      },
    }
  },

  addAttributes() {
    return {
      id: {
        default: null,
        parseHTML: (el: HTMLElement) => el.getAttribute('data-note-id'),
        renderHTML: () => ({}),
      },
      label: {
        default: null,
        parseHTML: (el: HTMLElement) => noteLinkLabel(el.textContent ?? ''),
        renderHTML: () => ({}),
      },
    }
  },

  parseHTML() {
    return [{ tag: 'a[data-note-link]', priority: 1100 }]
  },

  renderHTML({ node, HTMLAttributes }) {
    const id = String(node.attrs.id ?? '')
    return ['a', mergeAttributes(noteLinkAttributes(id), this.options.HTMLAttributes, HTMLAttributes), `${NOTE_LINK_SIGN} ${displayTitle(node.attrs.label)}`]
  },

  renderText({ node }) {
    return `[[${displayTitle(node.attrs.label)}]]`
  },

  addProseMirrorPlugins() {
    const options = this.options
    return [
      Suggestion({ editor: this.editor, ...options.suggestion }),
      new Plugin({
        key: noteLinkClickPluginKey,
        props: {
          handleClick: (_view, _pos, event) => {
            const target = event.target as Element | null
            const link = target?.closest?.('a[data-note-link]')
            if (!link) return false
            event.preventDefault()
            const id = link.getAttribute('data-note-id')
            if (id && options.onNavigate) options.onNavigate(id)
            return true
          },
        },
      }),
    ]
  },
})
