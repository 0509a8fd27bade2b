// @vitest-environment jsdom
// (happy-dom rewrites style attributes and fetches iframe addresses)
import { Editor } from '@tiptap/core'
import { afterEach, describe, expect, it } from 'vitest'
import { createEditorExtensions } from './editorExtensions'

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e'
let editors: Editor[] = []

// Headless: the schema's reading and writing, without node views.
function roundTrip(html: string): string {
  const editor = new Editor({
    extensions: createEditorExtensions({ resolveAttachmentSrc: async () => null, searchNotesForLink: async () => [], onNavigate: () => {} }),
    content: html,
  })
  editors.push(editor)
  return editor.getHTML()
}

afterEach(() => {
  editors.forEach((e) => e.destroy())
  editors = []
})

describe('reading and writing content', () => {
  it.each([
    [
      'a note link wins over the link rule and keeps id and label',
      '<p><a data-note-id="n1" data-note-link="" href="/notes/n1" class="note-link">📄 Plan</a> x</p>',
      '<p><a data-note-id="n1" data-note-link="" href="/notes/n1" class="note-link">📄 Plan</a> x</p>',
    ],
    ['an ordinary link to a note path stays a link', '<p><a href="/notes/abc">Plain</a></p>', '<p><a target="_blank" rel="noopener noreferrer nofollow" href="/notes/abc">Plain</a></p>'],
    ['a formula source "2" stays text', '<div latex="2" data-math-block="" class="math-block">ignored</div>', '<div latex="2" data-math-block="" class="math-block">2</div>'],
    ['an inline formula', '<p>a <span latex="x_1" data-math-inline="">x</span></p>', '<p>a <span latex="x_1" data-math-inline="" class="math-inline">x_1</span></p>'],
    ['a diagram without source gets the default', '<div data-mermaid=""></div>', '<div code="graph TD\n  A-->B" data-mermaid="" class="mermaid-block">graph TD\n  A-->B</div>'],
    [
      'an image keeps alignment and width',
      `<img src="/api/public/attachments/${ID}" alt="cat" style="width:320px" data-alignment="right">`,
      `<img src="/api/public/attachments/${ID}" alt="cat" style="margin-left:auto;display:block;max-width:100%;width:320px" data-alignment="right">`,
    ],
    [
      'column widths come from the cells, else from the table columns',
      '<table><colgroup><col width="120"><col></colgroup><tbody><tr><td><p>a</p></td><td colwidth="90"><p>b</p></td></tr><tr><td><p>c</p></td><td><p>d</p></td></tr></tbody></table>',
      '<table style="width: 210px;"><colgroup><col style="width: 120px;"><col style="width: 90px;"></colgroup><tbody><tr><td colwidth="120"><p>a</p></td><td colwidth="90"><p>b</p></td></tr><tr><td colwidth="120"><p>c</p></td><td><p>d</p></td></tr></tbody></table>',
    ],
    ['an image without alignment is centred', '<img src="a.png">', '<img src="a.png" style="margin-left:auto;margin-right:auto;display:block;max-width:100%" data-alignment="center">'],
    // A list item's first block must be a paragraph: one goes in front, the blocks stay in their item.
    ['a list item led by a heading', '<ul><li><h2>T</h2><p>x</p></li><li><p>y</p></li></ul>', '<ul><li><p></p><h2>T</h2><p>x</p></li><li><p>y</p></li></ul>'],
    ['list items led by code and by a nested list', '<ol><li><pre><code>c</code></pre></li><li><ul><li>a</li></ul></li></ol>', '<ol><li><p></p><pre class="code-block"><code>c</code></pre></li><li><p></p><ul><li><p>a</p></li></ul></li></ol>'],
    ['a list item led by a formula in a wrapper', '<ul><li><div><div latex="x" data-math-block=""></div></div></li></ul>', '<ul><li><p></p><div latex="x" data-math-block="" class="math-block">x</div></li></ul>'],
    [
      'a task item led by a heading',
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox"></label><div><h3>T</h3></div></li></ul>',
      '<ul data-type="taskList"><li class="task-item" data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked"><span></span></label><div><p></p><h3>T</h3></div></li></ul>',
    ],
    ['a list item led by text keeps it as its paragraph', '<ul><li>a<ul><li>b</li></ul></li></ul>', '<ul><li><p>a</p><ul><li><p>b</p></li></ul></li></ul>'],
  ])('%s', (_name, html, expected) => {
    // The trailing empty paragraph after a last block that is not one is the
    // kit's; attribute escaping of ">" differs between DOM implementations.
    expect(roundTrip(html).replace(/<p><\/p>$/, '').replace(/&gt;/g, '>')).toBe(expected)
  })

  it('writes an empty document as one empty paragraph', () => {
    expect(roundTrip('')).toBe('<p></p>')
  })

  it('reads task lists with their states and writes the task-item form', () => {
    const html = roundTrip('<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>done</p></li><li data-type="taskItem" data-checked="false"><p>open</p></li></ul>')
    expect(html).toContain('<li class="task-item" data-checked="true" data-type="taskItem">')
    expect(html).toContain('data-checked="false"')
  })
})

describe('hostile content', () => {
  it('keeps text and drops scripts, event attributes, unknown tags and script links', () => {
    const html = roundTrip(
      '<script>alert(1)</script><p onclick="alert(2)">hi <blink>there</blink> <a href="javascript:alert(3)">bad</a> <a href=" JaVaScRiPt:alert(4)">worse</a></p>' +
        '<img src="x" onerror="alert(5)"><iframe src="https://example.org"></iframe><style>p{}</style>' +
        '<table><tr><td>broken<tr><th>cells</table>',
    )
    expect(html).not.toMatch(/script|onclick|onerror|alert|iframe|style>|blink/i)
    expect(html).toContain('hi there')
    expect(html).toContain('broken')
    expect(html).toContain('cells')
  })
})
