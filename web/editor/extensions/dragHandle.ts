import { Extension } from '@tiptap/core'
import { NodeSelection, Plugin, PluginKey, Selection } from '@tiptap/pm/state'
import type { Node as PmNode } from '@tiptap/pm/model'
import type { EditorView } from '@tiptap/pm/view'
import { blockIndexAtY, blocksNearY, dropMoves, dropTarget } from './blockFinding'

export const dragHandlePluginKey = new PluginKey('dragHandle')

const HIDE_DELAY_MS = 200
const HANDLE_OFFSET_X = 28

const GRIP_SVG =
  '<svg width="14" height="14" viewBox="0 0 16 16" fill="currentColor" aria-hidden="true">' +
  '<circle cx="5" cy="3" r="1.5"/><circle cx="11" cy="3" r="1.5"/>' +
  '<circle cx="5" cy="8" r="1.5"/><circle cx="11" cy="8" r="1.5"/>' +
  '<circle cx="5" cy="13" r="1.5"/><circle cx="11" cy="13" r="1.5"/></svg>'

export function createDragHandleElement(): HTMLElement {
  const el = document.createElement('div')
  el.draggable = true
  el.setAttribute('data-drag-handle', '')
  el.contentEditable = 'false'
  el.innerHTML = GRIP_SVG
  Object.assign(el.style, {
    position: 'fixed',
    width: '20px',
    height: '24px',
    display: 'none',
    alignItems: 'center',
    justifyContent: 'center',
    cursor: 'grab',
    color: 'var(--text-placeholder)',
    background: 'transparent',
    borderRadius: '4px',
    zIndex: '50',
    userSelect: 'none',
    transition: 'color 0.1s, background 0.1s',
  })
  return el
}

export interface TopLevelBlock {
  start: number
  end: number
  element: HTMLElement
}

/** Where each top-level block starts, per document (documents are immutable). */
const blockStarts = new WeakMap<PmNode, number[]>()

function topLevelStarts(doc: PmNode): number[] {
  let starts = blockStarts.get(doc)
  if (!starts) {
    starts = []
    doc.forEach((_node, offset) => starts!.push(offset))
    blockStarts.set(doc, starts)
  }
  return starts
}

export function findTopLevelBlockAtY(view: EditorView, y: number): TopLevelBlock | null {
  const { doc } = view.state
  const starts = topLevelStarts(doc)
  const elementAt = (i: number): HTMLElement | null => {
    const dom = view.nodeDOM(starts[i])
    return dom instanceof HTMLElement ? dom : null
  }
  const spanAt = (i: number) => {
    const rect = elementAt(i)?.getBoundingClientRect()
    return rect ? { top: rect.top, bottom: rect.bottom } : null
  }
  const near = blocksNearY(starts.length, spanAt, y)
  const i = blockIndexAtY(near.map(spanAt), y)
  if (i < 0) return null
  const index = near[i]
  const start = starts[index]
  return { start, end: start + doc.child(index).nodeSize, element: elementAt(index)! }
}

export const DragHandle = Extension.create({
  name: 'dragHandle',

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: dragHandlePluginKey,
        view(view) {
          let handle: HTMLElement | null = null
          let block: TopLevelBlock | null = null
          let hovering = false
          let dragging = false
          let hideTimer: ReturnType<typeof setTimeout> | null = null
          // The block itself rather than its position: blocks of a long
          // note come into the editor before it while it is dragged.
          let dragNode: PmNode | null = null
          let viewDrag: unknown = null

          const cancelHide = () => {
            if (hideTimer !== null) clearTimeout(hideTimer)
            hideTimer = null
          }
          const hideNow = () => {
            if (handle) handle.style.display = 'none'
            block = null
          }
          const scheduleHide = () => {
            cancelHide()
            hideTimer = setTimeout(() => {
              hideTimer = null
              if (!hovering && !dragging) hideNow()
            }, HIDE_DELAY_MS)
          }
          const paint = () => {
            if (!handle) return
            handle.style.color = hovering ? 'var(--text-secondary)' : 'var(--text-placeholder)'
            handle.style.background = hovering ? 'var(--border-subtle)' : 'transparent'
          }
          const clearDrag = () => {
            dragging = false
            dragNode = null
            // A drag that ends without a drop in the editor (dropped
            // elsewhere, or called off) must not leave the view thinking
            // a drag goes on.
            const v = view as unknown as { dragging: unknown }
            if (v.dragging === viewDrag) v.dragging = null
            viewDrag = null
            document.removeEventListener('dragover', onBesideOver, true)
            document.removeEventListener('drop', onBesideDrop, true)
          }

          // Beside the blocks (the handle's own column, the margins): a
          // drop there moves the block to the nearest gap at that height,
          // as over the text.
          const beside = (e: DragEvent): boolean => {
            if (!dragging || (e.target instanceof Node && view.dom.contains(e.target))) return false
            const r = view.dom.getBoundingClientRect()
            return e.clientY >= r.top && e.clientY <= r.bottom
          }
          const onBesideOver = (e: DragEvent) => {
            if (!beside(e)) return
            e.preventDefault()
            if (e.dataTransfer) e.dataTransfer.dropEffect = 'move'
          }
          const onBesideDrop = (e: DragEvent) => {
            if (!beside(e) || dragNode === null) return
            e.preventDefault()
            e.stopPropagation()
            const node = dragNode
            const r = view.dom.getBoundingClientRect()
            const x = Math.min(Math.max(e.clientX, r.left + 1), r.right - 1)
            clearDrag()
            hideNow()
            moveBlock(view, node, { clientX: x, clientY: e.clientY })
          }

          const onHandleEnter = () => {
            hovering = true
            cancelHide()
            paint()
          }
          const onHandleLeave = () => {
            hovering = false
            paint()
            if (!dragging) scheduleHide()
          }
          const onDragStart = (e: DragEvent) => {
            if (!block) return
            // Found when the pointer came over it: blocks of a long note may
            // have moved in or out of the editor since, shifting positions.
            const start = topLevelStartOf(view, block.element)
            const node = start === null ? null : view.state.doc.nodeAt(start)
            if (start === null || !node) return
            dragging = true
            dragNode = node
            const selection = NodeSelection.create(view.state.doc, start)
            view.dispatch(view.state.tr.setSelection(selection))
            if (e.dataTransfer) {
              e.dataTransfer.clearData()
              e.dataTransfer.setData('text/plain', '')
              e.dataTransfer.effectAllowed = 'move'
              e.dataTransfer.setDragImage(block.element, 0, 0)
            }
            viewDrag = { slice: selection.content(), move: true }
            ;(view as unknown as { dragging: unknown }).dragging = viewDrag
            document.addEventListener('dragover', onBesideOver, true)
            document.addEventListener('drop', onBesideDrop, true)
          }
          const onDragEnd = () => {
            clearDrag()
            scheduleHide()
          }

          const ensureHandle = (): HTMLElement => {
            if (handle) return handle
            handle = createDragHandleElement()
            handle.addEventListener('mouseenter', onHandleEnter)
            handle.addEventListener('mouseleave', onHandleLeave)
            handle.addEventListener('dragstart', onDragStart)
            handle.addEventListener('dragend', onDragEnd)
            document.body.append(handle)
            return handle
          }

          const onPointerMove = (e: MouseEvent) => {
            if (!view.editable || dragging) return
            const found = findTopLevelBlockAtY(view, e.clientY)
            if (!found) {
              scheduleHide()
              return
            }
            cancelHide()
            block = found
            const rect = found.element.getBoundingClientRect()
            const el = ensureHandle()
            el.style.top = `${rect.top}px`
            el.style.left = `${rect.left - HANDLE_OFFSET_X}px`
            el.style.display = 'flex'
          }
          const onPointerLeave = () => {
            if (!dragging) scheduleHide()
          }
          const onDragOver = (e: DragEvent) => {
            if (!dragging) return
            e.preventDefault()
            if (e.dataTransfer) e.dataTransfer.dropEffect = 'move'
          }

          view.dom.addEventListener('mousemove', onPointerMove)
          view.dom.addEventListener('mouseleave', onPointerLeave)
          view.dom.addEventListener('dragover', onDragOver)

          // Exposed to the plugin's drop handler below, which must run
          // before the toolkit's own drop handling.
          pluginState.set(view, {
            takeDrop: (e: DragEvent): boolean => {
              if (!dragging || dragNode === null) return false
              e.preventDefault()
              const node = dragNode
              clearDrag()
              hideNow()
              moveBlock(view, node, e)
              return true
            },
          })

          return {
            destroy() {
              cancelHide()
              view.dom.removeEventListener('mousemove', onPointerMove)
              view.dom.removeEventListener('mouseleave', onPointerLeave)
              view.dom.removeEventListener('dragover', onDragOver)
              document.removeEventListener('dragover', onBesideOver, true)
              document.removeEventListener('drop', onBesideDrop, true)
              handle?.remove()
              handle = null
              pluginState.delete(view)
            },
          }
        },
        props: {
          handleDOMEvents: {
            drop: (view, event) => pluginState.get(view)?.takeDrop(event) ?? false,
          },
        },
      }),
    ]
  },
})

const pluginState = new WeakMap<EditorView, { takeDrop: (e: DragEvent) => boolean }>()

/** Where the top-level block drawn as `element` starts now, or null when it is no longer in the editor. */
function topLevelStartOf(view: EditorView, element: HTMLElement): number | null {
  for (const start of topLevelStarts(view.state.doc)) if (view.nodeDOM(start) === element) return start
  return null
}

/** Where the top-level block `node` (that very node) starts, or null when it is no longer there. */
function topLevelPosition(doc: PmNode, node: PmNode): number | null {
  let pos = 0
  for (let i = 0; i < doc.childCount; i++) {
    const child = doc.child(i)
    if (child === node) return pos
    pos += child.nodeSize
  }
  return null
}

function moveBlock(view: EditorView, node: PmNode, e: { clientX: number; clientY: number }): void {
  const { state } = view
  const from = topLevelPosition(state.doc, node)
  // The block changed while it was dragged: leave everything in place.
  if (from === null) return
  const size = node.nodeSize
  const at = view.posAtCoords({ left: e.clientX, top: e.clientY })
  if (!at) return
  const $pos = state.doc.resolve(at.pos)
  let target: number
  if ($pos.depth === 0) {
    target = dropTarget({ pos: at.pos, betweenBlocks: true, blockStart: 0, blockEnd: 0, blockCenterY: null }, e.clientY)
  } else {
    const start = $pos.before(1)
    const end = $pos.after(1)
    const dom = view.nodeDOM(start)
    let center: number | null = null
    if (dom instanceof HTMLElement) {
      const r = dom.getBoundingClientRect()
      center = (r.top + r.bottom) / 2
    }
    target = dropTarget({ pos: at.pos, betweenBlocks: false, blockStart: start, blockEnd: end, blockCenterY: center }, e.clientY)
  }
  if (!dropMoves(target, from, from + size)) return
  const tr = state.tr.delete(from, from + size)
  const insertAt = tr.mapping.map(target)
  tr.insert(insertAt, node)
  // The caret goes to the end of the moved block: the user sees where it
  // went, and no block is selected whole for the next key to replace.
  tr.setSelection(Selection.near(tr.doc.resolve(insertAt + node.nodeSize), -1))
  view.dispatch(tr.scrollIntoView())
}
