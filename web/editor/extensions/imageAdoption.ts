// Pictures that reach a note as images rather than as files: pasted HTML
// with an image under a blob: or data: address, or an image the engine put
// into the document itself. Such an address works only for a while (or makes
// the note heavy), so each image is marked with an upload id and its bytes
// are uploaded like a dropped file's.
import type { Editor } from '@tiptap/core'
import { Fragment, Slice, type Node as PmNode } from '@tiptap/pm/model'
import { NodeSelection, Plugin } from '@tiptap/pm/state'
import { caretAfterBlock, caretAtBlockEnd } from './caretPlacement'
import { findPendingImage } from './imageLanding'

/** What adopting a picture asks of the uploads. */
export interface ImageAdoption {
  newId(): string
  /** The lasting address of an upload that has ended; undefined while it has not. */
  lastingAddress(uploadId: string): string | undefined
  /** Uploads the picture behind `src` for the image of the note that carries the upload id. */
  upload(editor: Editor, noteId: string, id: string, src: string): void
}

const TEMPORARY_ADDRESS = /^(blob|data):/i

/**
 * Pasted or dropped content: each image with a blob: or data: address is
 * read while that address still works and uploaded like a file.
 */
export function adoptPasted(editor: Editor, noteId: string, slice: Slice, adoption: ImageAdoption): Slice {
  const found: { id: string; src: string }[] = []
  const mapped = mapImages(slice.content, (node) => {
    const src = String(node.attrs.src ?? '')
    if (node.attrs.uploadId || !TEMPORARY_ADDRESS.test(src)) return node
    const id = adoption.newId()
    found.push({ id, src })
    return node.type.create({ ...node.attrs, uploadId: id }, node.content, node.marks)
  })
  if (found.length === 0) return slice
  const newLine = caretAtBlockEnd(editor.state)
  // Once the paste is applied (at once, in the same event): a slice that
  // was not used after all (a pasted file won) uploads nothing, and a
  // pasted picture is not left selected, where the next key would replace it.
  queueMicrotask(() => {
    if (editor.isDestroyed) return
    for (const { id, src } of found) {
      if (!findPendingImage(editor.state.doc, id)) continue
      adoption.upload(editor, noteId, id, src)
    }
    const { selection } = editor.state
    if (!(selection instanceof NodeSelection) || !found.some((f) => f.id === selection.node.attrs.uploadId)) return
    editor.view.dispatch(caretAfterBlock(editor.state.tr, selection.from, { newLine }))
  })
  return new Slice(mapped, slice.openStart, slice.openEnd)
}

/**
 * Pictures that reach the document by another road than a parsed paste:
 * where the engine inserts a pasted picture itself, as an image under a
 * blob: address, the editor reads it from the page. Such an image in a
 * change the user made gets an upload like a pasted one.
 */
export function adoptionPlugin(
  editor: () => Editor | null | undefined,
  noteId: () => string | null | undefined,
  adoption: ImageAdoption,
): Plugin {
  return new Plugin({
    appendTransaction: (trs, old, state) => {
      const e = editor()
      const id = noteId()
      if (!e || !id) return null
      const ranges: [number, number][] = []
      for (const tr of trs) {
        if (!tr.docChanged || tr.getMeta('preventUpdate')) continue
        for (const range of ranges) {
          range[0] = tr.mapping.map(range[0], -1)
          range[1] = tr.mapping.map(range[1], 1)
        }
        tr.mapping.maps.forEach((map, i) => {
          map.forEach((_from, _to, start, end) => {
            const rest = tr.mapping.slice(i + 1)
            ranges.push([rest.map(start, -1), rest.map(end, 1)])
          })
        })
      }
      if (ranges.length === 0) return null
      const found: { pos: number; id: string; src: string }[] = []
      const ended: { pos: number; src: string }[] = []
      for (const [from, to] of ranges) {
        state.doc.nodesBetween(Math.max(0, from), Math.min(state.doc.content.size, to), (node, pos) => {
          if (node.type.name !== 'image') return
          // Brought back (a redo) after its upload ended: it takes the lasting address.
          const lasting = node.attrs.uploadId ? adoption.lastingAddress(String(node.attrs.uploadId)) : undefined
          if (lasting !== undefined) {
            if (!ended.some((f) => f.pos === pos)) ended.push({ pos, src: lasting })
            return
          }
          const src = String(node.attrs.src ?? '')
          if (node.attrs.uploadId || !/^blob:/i.test(src)) return
          if (!found.some((f) => f.pos === pos)) found.push({ pos, id: adoption.newId(), src })
        })
      }
      if (found.length === 0 && ended.length === 0) return null
      const tr = state.tr
      for (const f of ended) tr.setNodeMarkup(f.pos, undefined, { ...state.doc.nodeAt(f.pos)!.attrs, src: f.src, uploadId: null })
      if (found.length === 0) return tr.setMeta('addToHistory', false)
      for (const f of found) tr.setNodeAttribute(f.pos, 'uploadId', f.id)
      const { selection } = state
      if (selection instanceof NodeSelection && found.some((f) => f.pos === selection.from)) {
        caretAfterBlock(tr, selection.from, { newLine: caretAtBlockEnd(old) })
      }
      queueMicrotask(() => {
        for (const f of found) adoption.upload(e, id, f.id, f.src)
      })
      return tr.setMeta('addToHistory', false)
    },
  })
}

function mapImages(fragment: Fragment, map: (node: PmNode) => PmNode): Fragment {
  const children: PmNode[] = []
  fragment.forEach((node) => {
    if (node.type.name === 'image') children.push(map(node))
    else children.push(node.childCount ? node.copy(mapImages(node.content, map)) : node)
  })
  return Fragment.fromArray(children)
}

/** The bytes behind a blob: or data: address, as a file; null when the address no longer works. */
export async function readAddress(src: string): Promise<File | null> {
  try {
    const response = await fetch(src)
    if (!response.ok) return null
    const blob = await response.blob()
    if (blob.size === 0 || (blob.type !== '' && !blob.type.startsWith('image/'))) return null
    const type = blob.type || 'image/png'
    const extension = type.slice('image/'.length).replace(/[^a-z0-9]/gi, '') || 'png'
    return new File([blob], `pasted-image.${extension}`, { type })
  } catch {
    return null
  }
}
