// @vitest-environment jsdom
// (happy-dom rewrites style attributes, which the table fixture carries)
import { Editor } from '@tiptap/core'
import { undoDepth } from '@tiptap/pm/history'
import { afterEach, describe, expect, it } from 'vitest'
import { largeContent } from '../../../bench/editor/largeNote.mjs'
import { slicedEditor as openInSlices, wholeEditor as openWhole } from '../../../bench/editor/slicedEditor'
import { createDocumentHtml } from './documentHtml'
import { nextCut, NO_SAFE_CUT } from './htmlCuts'
import { blockRuns, OPENING_SIZES, type OpeningSizes } from './openingSlices'

// A tenth of the editor's sizes: notes of a few kilobytes take every road
// that a long one does (several pieces, slices, held head and tail). How
// long notes of the real sizes take is measured in bench/editor/openingSlices.bench.ts.
const SIZES: OpeningSizes = Object.fromEntries(Object.entries(OPENING_SIZES).map(([k, v]) => [k, Math.round(v / 10)])) as unknown as OpeningSizes

let editors: Editor[] = []

afterEach(() => {
  editors.forEach((e) => e.destroy())
  editors = []
})

function wholeEditor(html: string): Editor {
  const editor = openWhole(html)
  editors.push(editor)
  return editor
}

/** An editor opening `html` in slices that the test runs one by one. */
function slicedEditor(html: string) {
  let done = 0
  let updates = 0
  const { editor, opening, queue } = openInSlices(html, { sizes: SIZES, onDone: () => done++, onUpdate: () => updates++ })
  editors.push(editor)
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
  ['headings, marks, links, nested and task lists, tables, code', largeContent(SIZES.slicedFrom + 2000)],
  ['code blocks only, then a paragraph', Array.from({ length: 100 }, (_, i) => `<pre><code>line ${i}\nhttps://example.org/${i}</code></pre>`).join('') + '<p>end</p>'],
  [
    'top-level text, bare list items, marks around blocks, whitespace and line breaks between tags',
    padding(20) + 'loose text <em>inline</em><p>a</p>\n  <li>bare one</li><li>bare two</li><p>b</p><strong><p>in strong</p></strong>\n<p>www.example.org stays text</p><p>line breaks<strong>b</strong>\n<em>c</em></p><ul>\n  <li><p>d</p></li>\n</ul>' + padding(60),
  ],
  [
    'markup the parser rebuilds (unclosed paragraphs and items, nested links, a comment) after the first screen',
    padding(17) + '<!-- a comment --><p>open<p>closed by the next</p><ul><li>one<li>two</ul><p><a href="x">link<a href="y">in link</a></a></p>' + padding(40),
  ],
]

/** The note as the held parts and the editor make it up together (the rest parsed first, as sending it does). */
function noteOf(s: ReturnType<typeof slicedEditor>) {
  s.opening.parseAll()
  const blocks = [...s.opening.head]
  s.editor.state.doc.forEach((n) => {
    blocks.push(n)
  })
  blocks.push(...s.opening.tail)
  return s.editor.schema.topNodeType.create(null, blocks).toJSON()
}

/** What the editor sends: the held parts' HTML around the editor's. */
function htmlOf(s: ReturnType<typeof slicedEditor>) {
  const html = createDocumentHtml(s.editor.schema)
  return html.blocks(s.opening.head) + html.html(s.editor.state.doc) + html.blocks(s.opening.tail)
}

const keyDown = (s: ReturnType<typeof slicedEditor>, key: string, shiftKey = false) =>
  s.editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, shiftKey, bubbles: true }))

describe('opening a long note and holding most of it outside the editor', () => {
  it.each(NOTES)('%s: parsed in slices into the tail, without history, update or drawing', (_name, html) => {
    const whole = wholeEditor(html).state.doc
    const s = slicedEditor(html)
    const first = s.editor.state.doc.childCount
    expect(s.opening.pending).toBe(true)
    expect(first).toBeLessThan(whole.childCount)
    let slices = 0
    while (s.queue.length > 0) {
      s.step()
      slices++
    }
    expect(slices).toBeGreaterThan(0)
    expect(s.opening.pending).toBe(false)
    expect(s.done).toBe(1)
    expect(s.editor.state.doc.childCount).toBe(first)
    expect(noteOf(s)).toEqual(whole.toJSON())
    expect(s.updates).toBe(0)
    expect(undoDepth(s.editor.state)).toBe(0)
  })

  it.each(NOTES)('%s: moving blocks in and out, with edits at both edges, leaves the note and its HTML whole', (_name, html) => {
    const expected = wholeEditor(html)
    const s = slicedEditor(html)
    const edit = (e: Editor, at: number, text: string) => e.chain().insertContentAt(at, text).run()
    // Edits at the editor's first and last positions, mirrored in the whole note at the same blocks.
    const editEdges = (text: string) => {
      const headSize = s.opening.head.reduce((n, b) => n + b.nodeSize, 0)
      const lastStart = s.editor.state.doc.content.size - s.editor.state.doc.lastChild!.nodeSize
      const inLast = s.editor.state.doc.resolve(lastStart + 1)
      if (inLast.parent.isTextblock) {
        edit(s.editor, lastStart + 1, text)
        edit(expected, headSize + lastStart + 1, text)
      }
      edit(s.editor, 1, text)
      edit(expected, headSize + 1, text)
    }
    const moves: [string, () => void][] = [
      ['append before parsing', () => s.opening.appendNext(2000)],
      ['drop head', () => s.opening.dropHead(3)],
      ['append', () => s.opening.appendNext(300)],
      ['show middle', () => s.opening.showFrom(Math.floor(expected.state.doc.childCount / 2), 400)],
      ['prepend', () => s.opening.prependNext(200)],
      ['drop tail', () => s.opening.dropTail(2)],
      ['show end', () => s.opening.showEnd(300)],
      ['finish', () => s.opening.finish()],
    ]
    for (const [name, move] of moves) {
      move()
      editEdges(`[${name}]`)
      expect(noteOf(s), name).toEqual(expected.state.doc.toJSON())
      expect(htmlOf(s), name).toBe(expected.getHTML())
    }
    expect(s.opening.holding).toBe(false)
  })

  it('undo after blocks moved in and out takes back only the edit', () => {
    const html = NOTES[0][1]
    const s = slicedEditor(html)
    s.opening.appendNext(500)
    const at = s.editor.state.doc.child(0).nodeSize + s.editor.state.doc.child(1).nodeSize + 1
    s.editor.chain().insertContentAt(at, 'typed ').run()
    s.opening.appendNext(500)
    s.opening.dropHead(1)
    s.opening.dropTail(1)
    s.opening.prependNext(1)
    expect(noteOf(s)).not.toEqual(wholeEditor(html).state.doc.toJSON())
    s.editor.commands.undo()
    expect(noteOf(s)).toEqual(wholeEditor(html).state.doc.toJSON())
    expect(undoDepth(s.editor.state)).toBe(0)
  })

  it('Ctrl+A brings the whole note in, so that typing replaces all of it', () => {
    const s = slicedEditor(NOTES[1][1])
    s.step()
    s.opening.showFrom(50)
    keyDown(s, 'a')
    expect(s.opening.holding).toBe(false)
    expect(s.editor.state.doc.toJSON()).toEqual(wholeEditor(NOTES[1][1]).state.doc.toJSON())
    s.editor.chain().selectAll().insertContent('replaced').run()
    expect(s.editor.getHTML()).toBe('<p>replaced</p>')
  })

  it.each([
    ['Ctrl+End', 'the note’s last blocks, the caret at its end', 'End', false],
    ['Ctrl+Home', 'the note’s first blocks, the caret at its start', 'Home', false],
    ['Shift+Ctrl+End', 'the whole note', 'End', true],
  ])('%s: the editor holds %s', (_name, _what, key, shift) => {
    const html = NOTES[1][1]
    const s = slicedEditor(html)
    s.opening.showFrom(80)
    keyDown(s, key, shift)
    const doc = s.editor.state.doc
    expect(noteOf(s)).toEqual(wholeEditor(html).state.doc.toJSON())
    if (shift) expect(s.opening.holding).toBe(false)
    else if (key === 'End') {
      expect(s.opening.tail).toHaveLength(0)
      expect(s.opening.pending).toBe(false)
      expect(doc.lastChild?.textContent).toBe('end')
      expect(s.editor.state.selection.to).toBe(doc.content.size - 1)
    } else {
      expect(s.opening.head).toHaveLength(0)
      expect(doc.firstChild?.textContent).toContain('line 0')
      expect(s.editor.state.selection.from).toBe(1)
    }
  })

  it('cancel drops what is held, and the document then behaves as a whole one', () => {
    const s = slicedEditor(NOTES[1][1])
    s.step()
    const partial = s.editor.state.doc
    s.opening.cancel()
    expect(s.queue).toHaveLength(0)
    expect(s.opening.holding).toBe(false)
    expect(s.done).toBe(0)
    expect(s.editor.state.doc.toJSON()).toEqual(partial.toJSON())
    // No longer held back: the next change gets the paragraph after the last code block.
    s.editor.chain().insertContentAt(1, 'x').run()
    expect(s.editor.state.doc.lastChild?.type.name).toBe('paragraph')
  })

  it('a short note opens in one piece', () => {
    const s = slicedEditor(padding(20))
    expect(s.opening.holding).toBe(false)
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

describe('nextCut', () => {
  const bodyHtml = (html: string) => new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html').body.innerHTML
  const around = (html: string) => `<p>before</p>${html}<p>after</p><h2>more</h2>`

  // Each note is cut wherever the scanner allows (no least length); the
  // pieces parsed apart must make up exactly the DOM of the whole.
  it.each([
    ['the editor’s own markup', largeContent(40_000), 'cut'],
    ['comments, whitespace, `>` in quoted attributes, text `<`', around('<!-- x --> \n<p title="a>b" class=\'c\'>1 < 2</p>\n<hr><p>x<br/>y</p>'), 'cut'],
    ['a table without its body written', around('<table><tr><td>1</td></tr></table>'), 'cut'],
    ['an unclosed paragraph', around('<p>a<p>b</p>'), 'stops'],
    ['a block inside a paragraph', around('<p>a<div>b</div></p>'), 'stops'],
    ['an unclosed list item', around('<ul><li>a<li>b</li></li></ul>'), 'stops'],
    ['a heading inside a heading', around('<h1>a<h2>b</h2></h1>'), 'stops'],
    ['a link inside a link', around('<p><a>a<a>b</a></a></p>'), 'stops'],
    ['marks closed out of order', around('<p><b>a</p></b>'), 'stops'],
    ['a cell outside a row', around('<table><td>a</td></table>'), 'stops'],
    ['a self-closed paragraph', around('<p/>a'), 'stops'],
    ['an unknown element', around('<script>"</p><p>"</script>'), 'stops'],
    ['a short comment', around('<!--><p>a</p>-->'), 'stops'],
    ['an unclosed tag', around('<p'), 'stops'],
  ])('%s', (_name, html, outcome) => {
    const pieces: string[] = []
    let at = 0
    let stopped = false
    while (at < html.length) {
      const cut = nextCut(html, at, 0)
      if (cut === NO_SAFE_CUT) {
        stopped = true
        break
      }
      pieces.push(html.slice(at, cut))
      at = cut
    }
    if (at < html.length) pieces.push(html.slice(at))
    expect(pieces.map(bodyHtml).join('')).toBe(bodyHtml(html))
    expect(stopped).toBe(outcome === 'stops')
    expect(pieces.length).toBeGreaterThan(outcome === 'cut' ? 3 : 0)
  })

  it('cuts only after the least length, before a block that stands alone', () => {
    const html = '<p>a</p>text<p>b</p><li>c</li><p>d</p><h2>e</h2>'
    expect(nextCut(html, 0, 1)).toBe(html.indexOf('<h2>'))
    expect(nextCut(html, 0, html.length)).toBe(html.length)
  })
})
