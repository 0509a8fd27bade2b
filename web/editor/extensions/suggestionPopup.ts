import tippy, { type Instance, type Props } from 'tippy.js'

export type RectGetter = (() => DOMRect | null) | null | undefined

/**
 * A pop-up on the document body at the suggestion's trigger, opened and
 * closed only by the program. Null when the trigger's rectangle is unknown.
 */
export function createSuggestionPopup(clientRect: RectGetter, content: Element, extra: Partial<Props> = {}): Instance | null {
  if (!clientRect) return null
  return tippy(document.body, {
    getReferenceClientRect: () => clientRect() ?? new DOMRect(),
    appendTo: () => document.body,
    content,
    showOnCreate: true,
    interactive: true,
    trigger: 'manual',
    placement: 'bottom-start',
    ...extra,
  })
}

export function movePopup(popup: Instance | null, clientRect: RectGetter): void {
  if (!popup || !clientRect) return
  popup.setProps({ getReferenceClientRect: () => clientRect() ?? new DOMRect() })
}
