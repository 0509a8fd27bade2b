// Where an uploading image goes when the document it was put into is no
// longer the one on screen (the note was closed, or its content replaced):
// the image is remembered by the blocks that stood before it, and lands
// after the same blocks again, or at the end when they changed.
import { Fragment, Slice, type Node as PmNode, type Schema } from '@tiptap/pm/model'

/** The HTML of the top-level blocks that stood before the image, in order. */
export type ImageAnchor = readonly string[]

export interface PendingImage {
  pos: number
  node: PmNode
}

/** The image node waiting for this upload, wherever it stands. */
export function findPendingImage(doc: PmNode, uploadId: string): PendingImage | null {
  let found: PendingImage | null = null
  doc.descendants((node, pos) => {
    if (found) return false
    if (node.type.name === 'image' && node.attrs.uploadId === uploadId) found = { pos, node }
    return !found
  })
  return found
}

/**
 * The anchor of the image at `pos`: the blocks before its top-level block.
 * An image inside a list or a quotation is anchored after that whole block.
 */
export function anchorOf(doc: PmNode, pos: number, blockHtml: (block: PmNode) => string): ImageAnchor {
  const index = doc.resolve(pos).index(0)
  const before: string[] = []
  for (let i = 0; i < index; i++) before.push(blockHtml(doc.child(i)))
  const $pos = doc.resolve(pos)
  // Nested: the block holding it stays before it.
  if ($pos.depth > 0) before.push(blockHtml(doc.child(index)))
  return before
}

/** Where to put an image with this anchor in `doc`: after the same blocks, else at the end. */
export function landingPos(doc: PmNode, anchor: ImageAnchor, blockHtml: (block: PmNode) => string): number {
  if (anchor.length > doc.childCount) return doc.content.size
  let pos = 0
  for (let i = 0; i < anchor.length; i++) {
    const block = doc.child(i)
    if (blockHtml(block) !== anchor[i]) return doc.content.size
    pos += block.nodeSize
  }
  return pos
}

/** `doc` with an image inserted at the anchor's place. */
export function landImage(doc: PmNode, schema: Schema, anchor: ImageAnchor, attrs: Record<string, unknown>, blockHtml: (block: PmNode) => string): PmNode {
  const pos = landingPos(doc, anchor, blockHtml)
  const image = schema.nodes.image.create(attrs)
  // A document left with a trailing non-text block gets its paragraph back,
  // as the editor keeps one.
  const content = pos === doc.content.size ? Fragment.from([image, schema.nodes.paragraph.create()]) : Fragment.from(image)
  return doc.replace(pos, pos, new Slice(content, 0, 0))
}
