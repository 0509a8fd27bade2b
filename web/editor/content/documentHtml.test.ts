import { Editor } from '@tiptap/core'
import { afterEach, describe, expect, it } from 'vitest'
import { createEditorExtensions } from '../extensions/editorExtensions'
import { createDocumentHtml } from './documentHtml'

// Blocks of every common kind, `sections` times over.
function mixedContent(sections: number): string {
  return Array.from(
    { length: sections },
    (_, i) =>
      `<h2>Section ${i}</h2><p>Text ${i} with <strong>bold</strong>, <em>italic</em>, <code>code</code> and a <a href="https://example.org/${i}">link</a>.</p>` +
      '<ul><li><p>point</p><ul><li><p>nested</p></li></ul></li></ul>' +
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>done</p></li></ul>' +
      `<table><tbody><tr><th><p>Name</p></th><th><p>Value</p></th></tr><tr><td><p>row</p></td><td><p>${i}</p></td></tr></tbody></table>` +
      `<pre><code class="language-ts">const x = ${i}</code></pre>`,
  ).join('')
}

const editors: Editor[] = []
afterEach(() => editors.splice(0).forEach((e) => e.destroy()))

function editorWith(content: string): Editor {
  const e = new Editor({
    content,
    extensions: createEditorExtensions({
      resolveAttachmentSrc: async () => null,
      searchNotesForLink: async () => [],
      onNavigate: () => undefined,
    }),
  })
  editors.push(e)
  return e
}

describe('the document HTML kept block by block', () => {
  it('is the editor’s own HTML through edits of every kind', () => {
    const e = editorWith(
      mixedContent(8) +
        '<div latex="x^2" data-math-block="" class="math-block">x^2</div><blockquote><p>quoted</p></blockquote><hr><p><img src="data:image/png;base64,AA" width="120"></p>',
    )
    const html = createDocumentHtml(e.schema)
    const edits: [string, () => void][] = [
      ['unchanged', () => undefined],
      ['text typed into the first block', () => e.chain().focus(3).insertContent('typed').run()],
      ['a mark over a range', () => e.chain().setTextSelection({ from: 20, to: 40 }).toggleBold().run()],
      ['a block split in two', () => e.chain().focus(10).splitBlock().run()],
      ['a block type changed', () => e.chain().focus(5).setHeading({ level: 3 }).run()],
      ['content pasted at the end', () => e.chain().focus('end').insertContent('<ul><li><p>new <em>item</em></p></li></ul>').run()],
      ['everything selected and deleted', () => e.chain().selectAll().deleteSelection().run()],
    ]
    for (const [what, edit] of edits) {
      edit()
      expect(html.html(e.state.doc), what).toBe(e.getHTML())
    }
  })

  it('prepares blocks only while there is time, and a prepared document needs no serialising', () => {
    const e = editorWith(`${mixedContent(20)}<p>end</p>`)
    const html = createDocumentHtml(e.schema)
    let budget = 3
    expect(html.prepare(e.state.doc, () => budget-- > 0)).toBe(false)
    expect(html.prepare(e.state.doc, () => true)).toBe(true)

    const serialised = countSerialisations(() => html.html(e.state.doc))
    expect(serialised).toBe(0)
    e.chain().focus(3).insertContent('x').run()
    // Only the block typed into.
    expect(countSerialisations(() => html.html(e.state.doc))).toBe(1)
    expect(html.html(e.state.doc)).toBe(e.getHTML())
  })
})

/** How many times the block serialiser's container took a node during `run`. */
function countSerialisations(run: () => void): number {
  const proto = Element.prototype as { appendChild: Element['appendChild'] }
  const original = proto.appendChild
  let count = 0
  proto.appendChild = function <T extends Node>(this: Element, node: T): T {
    if (node instanceof DocumentFragment && this.tagName === 'DIV' && !this.isConnected) count += 1
    return original.call(this, node) as T
  }
  try {
    run()
  } finally {
    proto.appendChild = original
  }
  return count
}
