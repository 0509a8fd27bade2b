import type { SuggestionOptions, SuggestionProps } from '@tiptap/suggestion'
import type { Instance } from 'tippy.js'
import { escapeHtml } from '@/shared/escapeHtml'
import { NOTE_LINK_SIGN } from '../content/noteLinkMarkup'
import { movedIndex } from './menuKeys'
import type { NoteMenuItem } from './noteLinkSearch'
import { createSuggestionPopup, movePopup } from './suggestionPopup'

type Search = (query: string) => Promise<NoteMenuItem[]>
type Props = SuggestionProps<NoteMenuItem, NoteMenuItem>

/**
 * The `items` and `render` parts of the "@" menu. The suggestion utility asks
 * `items` on every change of the query and drops the answer of a superseded
 * or closed query, so only the latest answer is drawn.
 */
export function createNoteLinkSuggestion(search: Search): Pick<SuggestionOptions<NoteMenuItem, NoteMenuItem>, 'items' | 'render'> {
  return {
    items: ({ query }) => (query == null ? [] : search(query)),
    render: () => {
      let element: HTMLElement | null = null
      let popup: Instance | null = null
      let items: NoteMenuItem[] = []
      let selected = 0
      let choose: ((item: NoteMenuItem) => void) | null = null

      function draw(): void {
        if (!element) return
        element.replaceChildren()
        if (!items.length) {
          const empty = document.createElement('div')
          empty.className = 'notelink-empty'
          empty.textContent = 'No notes found'
          element.append(empty)
          return
        }
        items.forEach((item, i) => {
          const button = document.createElement('button')
          button.type = 'button'
          button.className = i === selected ? 'notelink-item is-selected' : 'notelink-item'
          button.innerHTML = `<span class="notelink-icon">${NOTE_LINK_SIGN}</span><span class="notelink-label">${escapeHtml(item.label)}</span>`
          button.addEventListener('mousedown', (e) => {
            e.preventDefault()
            choose?.(item)
          })
          element!.append(button)
        })
      }

      function take(props: Props): void {
        items = props.items
        selected = 0
        choose = (item) => props.command(item)
        draw()
      }

      return {
        onStart: (props: Props) => {
          element = document.createElement('div')
          element.className = 'notelink-dropdown'
          take({ ...props, items: [] })
          popup = createSuggestionPopup(props.clientRect, element, { arrow: false, offset: [0, 4], zIndex: 1050 })
        },
        onUpdate: (props: Props) => {
          take(props)
          movePopup(popup, props.clientRect)
        },
        onKeyDown: ({ event }) => {
          if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
            selected = movedIndex(selected, event.key === 'ArrowUp' ? -1 : 1, items.length)
            draw()
            return true
          }
          if (event.key === 'Enter') {
            const item = items[selected]
            if (!item) return false
            choose?.(item)
            return true
          }
          if (event.key === 'Escape') {
            popup?.hide()
            return true
          }
          return false
        },
        onExit: () => {
          popup?.destroy()
          popup = null
          element = null
          choose = null
        },
      }
    },
  }
}
