// @vitest-environment jsdom
// (happy-dom rewrites style attributes, which the table fixture carries)
import { Editor } from '@tiptap/core'
import { undoDepth } from '@tiptap/pm/history'
import { afterEach, describe, expect, it } from 'vitest'
import { largeContent } from '../../../bench/editor/largeNote.mjs'
import { createEditorExtensions } from '../extensions/editorExtensions'
import { blockRuns, createOpeningSlices, SLICED_OPENING_LENGTH } from './openingSlices'

const hooks = { resolveAttachmentSrc: async () => null, searchNotesForLink: async () => [], onNavigate: () => {} }
let editors: Editor[] = []

afterEach(() => {
  editors.forEach((e) => e.destroy())
  editors = []
})

function wholeEditor(html: string): Editor {
  const editor = new Editor({ element: document.createElement('div'), extensions: createEditorExtensions(hooks), content: html })
  editors.push(editor)
  return editor
}

/** An editor opening `html` in slices that the test runs one by one. */
function slicedEditor(html: string) {
  const queue: (() => void)[] = []
  const schedule = (work: () => void) => {
    queue.push(work)
    return () => queue.splice(queue.indexOf(work) >>> 0, 1)
  }
  let done = 0
  let updates = 0
  const opening = createOpeningSlices({ onDone: () => done++, schedule })
  const editor = new Editor({
    element: document.createElement('div'),
    extensions: [...createEditorExtensions(hooks), opening.extension],
    content: html,
    onBeforeCreate: ({ editor: e }) => {
      const first = opening.prepare(e.schema, html)
      if (first) e.options.content = first as unknown as string
    },
    onUpdate: () => updates++,
  })
  editors.push(editor)
  opening.start(editor.view)
  return {
    editor,
    opening,
    queue,
    step: () => queue.shift()?.(),
    get done() {
      return done
    },
    get updates() {
      return updates
    },
  }
}

const padding = (n: number) => Array.from({ length: n }, (_, i) => `<p>Filler paragraph ${i} with enough words to take some room, see https://example.org/${i}</p>`).join('')

// Each ends in a paragraph; the partial documents in between end in other blocks.
const NOTES: [string, string][] = [
  ['headings, marks, links, nested and task lists, tables, code', largeContent(SLICED_OPENING_LENGTH + 20_000)],
  ['code blocks only, then a paragraph', Array.from({ length: 2000 }, (_, i) => `<pre><code>line ${i}\nhttps://example.org/${i}</code></pre>`).join('') + '<p>end</p>'],
  [
    'top-level text, bare list items, marks around blocks, whitespace and line breaks between tags',
    padding(200) + 'loose text <em>inline</em><p>a</p>\n  <li>bare one</li><li>bare two</li><p>b</p><strong><p>in strong</p></strong>\n<p>www.example.org stays text</p><p>line breaks<strong>b</strong>\n<em>c</em></p><ul>\n  <li><p>d</p></li>\n</ul>' + padding(600),
  ],
]

describe('opening a long note in slices', () => {
  it.each(NOTES)('%s: the same document as opened at once, appended without history or update', (_name, html) => {
    const whole = wholeEditor(html).state.doc
    const s = slicedEditor(html)
    expect(s.opening.pending).toBe(true)
    expect(s.editor.state.doc.childCount).toBeLessThan(whole.childCount)
    let slices = 0
    while (s.queue.length > 0) {
      s.step()
      slices++
    }
    expect(slices).toBeGreaterThan(0)
    expect(s.opening.pending).toBe(false)
    expect(s.done).toBe(1)
    expect(s.editor.state.doc.toJSON()).toEqual(whole.toJSON())
    expect(s.updates).toBe(0)
    expect(undoDepth(s.editor.state)).toBe(0)
  })

  it.each(NOTES)('%s: an edit typed during the slices is kept where it was made, and undo takes only it back', (_name, html) => {
    const expected = wholeEditor(html)
    expected.chain().insertContentAt(1, 'typed ').run()
    const s = slicedEditor(html)
    s.step()
    s.editor.chain().insertContentAt(1, 'typed ').run()
    while (s.queue.length > 0) s.step()
    expect(s.editor.state.doc.toJSON()).toEqual(expected.state.doc.toJSON())
    expect(s.updates).toBe(1)
    s.editor.commands.undo()
    expect(s.editor.state.doc.toJSON()).toEqual(wholeEditor(html).state.doc.toJSON())
  })

  it.each([
    ['finish', (s: ReturnType<typeof slicedEditor>) => s.opening.finish()],
    ['Ctrl+A', (s: ReturnType<typeof slicedEditor>) => s.editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true }))],
    ['Ctrl+End', (s: ReturnType<typeof slicedEditor>) => s.editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true }))],
  ])('%s appends all that remains at once', (_name, act) => {
    const html = NOTES[1][1]
    const s = slicedEditor(html)
    s.step()
    act(s)
    expect(s.opening.pending).toBe(false)
    expect(s.queue).toHaveLength(0)
    expect(s.done).toBe(1)
    expect(s.editor.state.doc.toJSON()).toEqual(wholeEditor(html).state.doc.toJSON())
  })

  it('cancel drops the rest, and the document then behaves as a whole one', () => {
    const s = slicedEditor(NOTES[1][1])
    s.step()
    const partial = s.editor.state.doc
    s.opening.cancel()
    expect(s.queue).toHaveLength(0)
    expect(s.opening.pending).toBe(false)
    expect(s.done).toBe(0)
    expect(s.editor.state.doc.toJSON()).toEqual(partial.toJSON())
    // No longer held back: the next change gets the paragraph after the last code block.
    s.editor.chain().insertContentAt(1, 'x').run()
    expect(s.editor.state.doc.lastChild?.type.name).toBe('paragraph')
  })

  it('a short note opens in one piece', () => {
    const s = slicedEditor(padding(20))
    expect(s.opening.pending).toBe(false)
    expect(s.queue).toHaveLength(0)
    expect(s.editor.state.doc.toJSON()).toEqual(wholeEditor(padding(20)).state.doc.toJSON())
  })
})

describe('blockRuns', () => {
  const tags = (html: string) => {
    const body = document.createElement('body')
    body.innerHTML = html
    return blockRuns(body).map((run) => run.map((n) => (n.nodeType === 1 ? (n as Element).tagName.toLowerCase() : '#')).join(' '))
  }

  it.each([
    ['blocks apart', '<p>a</p><h2>b</h2><table></table><pre></pre>', ['p', 'h2', 'table', 'pre']],
    ['whitespace goes with the block before', '<p>a</p>\n <ul></ul>', ['p #', 'ul']],
    ['inline content stays with the blocks beside it', '<p>a</p>text<p>b</p><p>c</p>', ['p # p', 'p']],
    ['bare list items stay together', '<p>a</p><li>1</li><li>2</li><p>b</p><p>c</p>', ['p li li p', 'p']],
    ['a mark around a block stays with its neighbours', '<p>a</p><strong><p>b</p></strong><p>c</p><p>d</p>', ['p strong p', 'p']],
  ])('%s', (_name, html, expected) => {
    expect(tags(html)).toEqual(expected)
  })
})
