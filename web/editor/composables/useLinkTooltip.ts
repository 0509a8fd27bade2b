import { reactive, type Ref } from 'vue'
import type { Editor as CoreEditor } from '@tiptap/core'
import type { Node as PmNode } from '@tiptap/pm/model'
import { TextSelection } from '@tiptap/pm/state'
import type { OpeningSlices } from '../content/openingSlices'
import { isOpenableAddress, shortenAddress, tooltipPlace } from '../extensions/linkTooltip'
import type { NoteEditorHooks } from '../noteEditorHooks'

/** The tooltip under a link at the caret, or under a note link the pointer is over. */
export function useLinkTooltip(
  editor: Readonly<Ref<CoreEditor | undefined>>,
  wrap: Readonly<Ref<HTMLElement | null>>,
  opening: OpeningSlices,
  hooks: NoteEditorHooks,
) {
  const tooltip = reactive({
    visible: false,
    url: '',
    displayUrl: '',
    type: '' as '' | 'link' | 'noteLink',
    noteId: '',
    top: 0,
    left: 0,
  })
  let hideTimer: ReturnType<typeof setTimeout> | null = null

  function cancelHide(): void {
    if (hideTimer !== null) clearTimeout(hideTimer)
    hideTimer = null
  }

  function scheduleHide(): void {
    cancelHide()
    hideTimer = setTimeout(() => {
      hideTimer = null
      tooltip.visible = false
    }, 150)
  }

  /** The editor lost the focus: the tooltip goes unless the focus comes back at once. */
  function editorBlurred(): void {
    cancelHide()
    hideTimer = setTimeout(() => {
      hideTimer = null
      if (!editor.value?.isFocused) tooltip.visible = false
    }, 200)
  }

  function placeUnder(anchor: { bottom: number; left: number }): void {
    const box = wrap.value?.getBoundingClientRect()
    if (!box) return
    const place = tooltipPlace(anchor, box)
    tooltip.top = place.top
    tooltip.left = place.left
  }

  function hideUnlessNoteLink(): void {
    if (tooltip.type !== 'noteLink') tooltip.visible = false
  }

  function updateLinkTooltip(): void {
    const e = editor.value
    if (!e || e.isDestroyed) {
      tooltip.visible = false
      return
    }
    const { selection } = e.state
    if (!selection.empty) return hideUnlessNoteLink()
    const $pos = selection.$from
    const beside = $pos.nodeAfter ?? $pos.nodeBefore
    if (beside?.type.name === 'noteLink') return
    const href = e.isActive('link') ? String(e.getAttributes('link').href ?? '') : ''
    if (!href) return hideUnlessNoteLink()
    tooltip.url = href
    tooltip.displayUrl = shortenAddress(href)
    tooltip.type = 'link'
    tooltip.noteId = ''
    try {
      placeUnder(e.view.coordsAtPos(selection.from))
    } catch {
      // No layout (a hidden editor): keep the last place.
    }
    tooltip.visible = true
  }

  let hoverCleanup: (() => void) | null = null

  function attachNoteLinkHover(e: CoreEditor): void {
    const dom = e.view.dom
    const over = (ev: MouseEvent) => {
      const link = (ev.target as Element | null)?.closest?.('a[data-note-link]')
      if (!link) return
      cancelHide()
      const id = link.getAttribute('data-note-id') ?? ''
      tooltip.url = hooks.notePath(id)
      tooltip.displayUrl = ''
      tooltip.type = 'noteLink'
      tooltip.noteId = id
      placeUnder(link.getBoundingClientRect())
      tooltip.visible = true
    }
    const out = (ev: MouseEvent) => {
      const link = (ev.target as Element | null)?.closest?.('a[data-note-link]')
      if (link && tooltip.visible && tooltip.type === 'noteLink') scheduleHide()
    }
    dom.addEventListener('mouseover', over)
    dom.addEventListener('mouseout', out)
    hoverCleanup = () => {
      dom.removeEventListener('mouseover', over)
      dom.removeEventListener('mouseout', out)
    }
  }

  function noteLinkPositions(e: CoreEditor, id: string): { pos: number; node: PmNode }[] {
    const found: { pos: number; node: PmNode }[] = []
    e.state.doc.descendants((node, pos) => {
      if (node.type.name === 'noteLink' && node.attrs.id === id) found.push({ pos, node })
    })
    return found
  }

  function openNote(): void {
    hooks.onNavigate(tooltip.noteId)
    tooltip.visible = false
  }

  function openInNewContext(url: string): void {
    if (!isOpenableAddress(url)) return
    hooks.openAddress(url)
  }

  function openNoteInNewTab(): void {
    // A desktop window has no tabs: the note opens in place, as "Open note" does.
    if (!hooks.hasTabs()) openNote()
    else openInNewContext(tooltip.url)
  }

  function editNoteLink(): void {
    const e = editor.value
    if (!e) return
    // Every link to the note changes, held ones too.
    opening.finish()
    // A note link is one position wide, as is the "@" that replaces it, so
    // the positions found first stay valid through every change.
    for (const { pos } of noteLinkPositions(e, tooltip.noteId)) {
      const tr = e.state.tr.replaceWith(pos, pos + 1, e.schema.text('@'))
      tr.setSelection(TextSelection.create(tr.doc, pos + 1))
      e.view.dispatch(tr)
    }
    e.view.focus()
    tooltip.visible = false
  }

  function removeNoteLink(): void {
    const e = editor.value
    if (!e) return
    opening.finish()
    const tr = e.state.tr
    for (const { pos, node } of noteLinkPositions(e, tooltip.noteId).reverse()) {
      tr.replaceWith(pos, pos + 1, e.schema.text(hooks.noteTitle(node.attrs.label)))
    }
    if (tr.docChanged) e.view.dispatch(tr)
    tooltip.visible = false
  }

  function editLink(): void {
    const e = editor.value
    if (!e) return
    const answer = window.prompt('URL', String(e.getAttributes('link').href ?? ''))
    if (answer === null) return
    if (answer === '') {
      e.chain().focus().extendMarkRange('link').unsetLink().run()
      return
    }
    // The link extension refuses script-capable schemes; the link then stays as it was.
    e.chain().focus().extendMarkRange('link').setLink({ href: answer }).run()
  }

  function removeLink(): void {
    editor.value?.chain().focus().extendMarkRange('link').unsetLink().run()
  }

  function destroy(): void {
    cancelHide()
    hoverCleanup?.()
  }

  return {
    tooltip,
    cancelHide,
    scheduleHide,
    editorBlurred,
    updateLinkTooltip,
    attachNoteLinkHover,
    openNote,
    openInNewContext,
    openNoteInNewTab,
    editNoteLink,
    removeNoteLink,
    editLink,
    removeLink,
    destroy,
  }
}
