// @vitest-environment jsdom
import { Editor } from '@tiptap/core'
import { EditorState } from '@tiptap/pm/state'
import { afterEach, describe, expect, it } from 'vitest'
import { createDocumentHtml } from '../content/documentHtml'
import { caretAfterBlock, caretAtDocumentEnd } from './caretPlacement'
import { createEditorExtensions } from './editorExtensions'
import { anchorOf, findPendingImage, landImage } from './imageLanding'

let editors: Editor[] = []
afterEach(() => {
  editors.forEach((e) => e.destroy())
  editors = []
})

// Documents and transactions only: the image's own view is the editor
// component's, which a headless editor does not have.
function stateWith(html: string): EditorState {
  const editor = new Editor({
    extensions: createEditorExtensions({ resolveAttachmentSrc: async () => null, searchNotesForLink: async () => [], onNavigate: () => {} }),
    content: html,
  })
  editors.push(editor)
  return EditorState.create({ doc: editor.state.doc })
}

function withImages(state: EditorState, pos: number, images: Record<string, unknown>[]): EditorState {
  const nodes = images.map((attrs) => state.schema.nodes.image.create(attrs))
  return state.apply(state.tr.insert(pos, nodes))
}

const IMG = (src: string) => `<img src="${src}" style="margin-left:auto;margin-right:auto;display:block;max-width:100%" data-alignment="center">`

describe('an uploading image', () => {
  it('is left out of the HTML while it uploads, and so is any blob: address', () => {
    const state = withImages(stateWith('<p>a</p>'), 3, [
      { src: 'blob:quorin://app/1', uploadId: 'u1' },
      { src: 'data:image/png;base64,AA==', uploadId: 'u2' },
      { src: 'blob:quorin://app/2' },
      { src: 'https://example.com/x.png' },
    ])
    expect(createDocumentHtml(state.schema).html(state.doc)).toBe(`<p>a</p>${IMG('https://example.com/x.png')}`)
    expect(findPendingImage(state.doc, 'u2')?.node.attrs.src).toBe('data:image/png;base64,AA==')
  })

  // Remembered by the blocks before it in the document it left, landed in the note's content as it is now.
  it.each([
    { case: 'the same blocks', now: '<p>one</p><p>two</p>', landed: `<p>one</p>${IMG('A')}<p>two</p>` },
    { case: 'a block changed before it', now: '<p>one!</p><p>two</p>', landed: `<p>one!</p><p>two</p>${IMG('A')}<p></p>` },
    { case: 'a block added after it', now: '<p>one</p><p>two</p><p>three</p>', landed: `<p>one</p>${IMG('A')}<p>two</p><p>three</p>` },
    { case: 'fewer blocks', now: '', landed: `<p></p>${IMG('A')}<p></p>` },
  ])('lands after $case', ({ now, landed }) => {
    const before = withImages(stateWith('<p>one</p><p>two</p>'), 5, [{ src: 'blob:x', uploadId: 'u1' }])
    const html = createDocumentHtml(before.schema)
    const blockHtml = (b: Parameters<typeof html.blocks>[0][number]) => html.blocks([b])
    const anchor = anchorOf(before.doc, findPendingImage(before.doc, 'u1')!.pos, blockHtml)
    const current = stateWith(now)
    const doc = landImage(current.doc, current.schema, anchor, { src: 'A' }, blockHtml)
    expect(html.html(doc)).toBe(landed)
  })
})

describe('the caret put into text', () => {
  it.each([
    { case: 'after a formula followed by text', html: '<div data-math-block="" latex="x"></div><p>next</p>', at: 0, text: 'next', blocks: 2 },
    { case: 'after a last formula, in a new paragraph', html: '<p>a</p><div data-math-block="" latex="x"></div>', at: 3, text: '', blocks: 3 },
    { case: 'after a formula before a table', html: '<div data-math-block="" latex="x"></div><table><tr><td>c</td></tr></table><p>z</p>', at: 0, text: '', blocks: 4 },
  ])('$case', ({ html, at, text, blocks }) => {
    const tr = caretAfterBlock(stateWith(html).tr, at)
    const { $from, empty } = tr.selection
    expect(empty).toBe(true)
    expect($from.parent.type.name).toBe('paragraph')
    expect($from.parent.textContent).toBe(text)
    expect($from.parentOffset).toBe(0)
    expect(tr.doc.childCount).toBe(blocks)
    expect($from.index(0)).toBe(at === 0 ? 1 : 2)
  })

  it.each([
    { case: 'a paragraph', html: '<p>end</p>', blocks: 1, text: 'end' },
    { case: 'a formula', html: '<p>a</p><div data-math-block="" latex="x"></div>', blocks: 3, text: '' },
    { case: 'an image', html: `<p>a</p>${IMG('https://example.com/x.png')}`, blocks: 3, text: '' },
  ])('at the end of a document ending in $case', ({ html, blocks, text }) => {
    const tr = caretAtDocumentEnd(stateWith(html))
    const { $from } = tr.selection
    expect(tr.doc.childCount).toBe(blocks)
    expect($from.index(0)).toBe(blocks - 1)
    expect($from.depth).toBe(1)
    expect($from.parent.textContent).toBe(text)
    expect($from.parentOffset).toBe(text.length)
  })
})
