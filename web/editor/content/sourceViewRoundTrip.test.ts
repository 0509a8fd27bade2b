// @vitest-environment jsdom
// The source view: the editor's content becomes Markdown, the user types one
// character, and the Markdown becomes content the editor loads again. Every
// node and mark the editor can hold must come back, so the document differs
// from the one typed into directly by nothing else.
import { Editor, type JSONContent } from '@tiptap/core'
import { afterAll, describe, expect, it } from 'vitest'
import { createEditorExtensions } from '../extensions/editorExtensions'
import { contentToMarkdown } from './markdownConverter'
import { markdownToContent } from './markdownRenderer'

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e'
const NOTE = '7c9e6679-7425-40de-944b-e07fc1f90ae7'

const editor = new Editor({
  extensions: createEditorExtensions({ resolveAttachmentSrc: async () => null, searchNotesForLink: async () => [], onNavigate: () => {} }),
  content: '',
})
afterAll(() => editor.destroy())

/** The document the editor holds for a content, loaded the way the note page hands content in. */
function load(html: string): JSONContent {
  editor.commands.setContent(html, { emitUpdate: false })
  return editor.getJSON()
}

/** The editor's own HTML for a content, which is what the source view converts. */
function editorHtml(html: string): string {
  load(html)
  return editor.getHTML()
}

const noteLink = (id: string, label: string) => `<a data-note-id="${id}" data-note-link="" href="/notes/${id}" class="note-link">📄 ${label}</a>`
const cell = (tag: string, inner: string, attrs = '') => `<${tag} colspan="1" rowspan="1"${attrs}>${inner}</${tag}>`

// Each case holds the word "here" where the user types: in the Markdown its
// first occurrence gets an "X" after "he"; in the content every occurrence
// does (a formula's or diagram's source is written twice there).
const FIXTURE: [string, string][] = [
  [
    'marks, alone and nested, and a line break',
    '<p>here <strong>bold</strong> <em>it</em> <s>struck</s> <u>under</u> <mark>lit</mark> <code>a*b</code> ' +
      '<strong><em>both</em></strong> <s><u>two</u></s> <u><mark><strong>three</strong></mark></u> mid<s>word</s>s<br>next line ' +
      '<a target="_blank" rel="noopener noreferrer nofollow" href="https://example.org/a?b=1">a <u>link</u></a></p>',
  ],
  ['text that looks like markup stays text', '<p>here ~~not struck~~ ~one~ &lt;u&gt;not under&lt;/u&gt; [[Plan]] $x$ ==no== a\\~b</p>'],
  ['headings, one aligned', '<h1>here</h1><h2 style="text-align: center;">middle <em>two</em></h2><h3>three</h3>'],
  ['aligned paragraphs with marks', '<p style="text-align: right;">here <strong>right</strong></p><p style="text-align: justify;">just</p><p style="text-align: left;">left</p>'],
  ['empty paragraphs between and after text', '<p>here</p><p></p><p></p><p>after</p><p></p>'],
  ['an empty heading and an empty quotation', '<p>here</p><h2></h2><blockquote><p></p></blockquote><p>x</p>'],
  [
    'lists: nested, numbered from 3, loose',
    '<ul><li><p>here</p><ul><li><p>inner</p></li></ul></li><li><p>two</p><p>second paragraph</p></li></ul><ol start="3"><li><p>three</p></li><li><p></p></li></ol>',
  ],
  [
    'list items that begin with another block',
    '<ul><li><p></p><h2>here</h2><p>text</p></li><li><p></p><pre class="code-block"><code>code</code></pre></li><li><p></p><ul><li><p>nested</p></li></ul></li></ul>' +
      '<ol><li><p></p><blockquote><p>quoted</p></blockquote></li></ol>' +
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><div><p></p><h3>task</h3></div></li></ul>',
  ],
  [
    'task lists: states, nesting, an empty item',
    '<ul data-type="taskList"><li class="task-item" data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked"><span></span></label><div><p>here</p>' +
      '<ul data-type="taskList"><li class="task-item" data-checked="false" data-type="taskItem"><label><input type="checkbox"><span></span></label><div><p>sub</p></div></li></ul></div></li>' +
      '<li class="task-item" data-checked="false" data-type="taskItem"><label><input type="checkbox"><span></span></label><div><p></p></div></li></ul>',
  ],
  ['quotation holding a list', '<blockquote><p>here</p><ul><li><p>a</p></li></ul></blockquote>'],
  [
    'code blocks: language, blank lines, fences inside, named like a diagram',
    '<p>here</p><pre class="code-block"><code class="language-ts">const a = 1\n\n```\nlet b</code></pre><pre class="code-block"><code class="language-mermaid">not a diagram</code></pre><pre class="code-block"><code></code></pre>',
  ],
  ['divider', '<p>here</p><hr><p>below</p>'],
  [
    'images: natural, sized, aligned',
    `<p>here</p><img src="/api/public/attachments/${ID}" alt="cat" title="A cat">` +
      `<img src="a.png" style="margin-left:auto;display:block;max-width:100%;width:320px" data-alignment="right">` +
      `<img src="b.png" alt="b" style="margin-right:auto;display:block;max-width:100%" data-alignment="left">` +
      `<img src="c.png" style="margin-left:auto;margin-right:auto;display:block;max-width:100%;width:48px" data-alignment="center">`,
  ],
  [
    'a table with a header row and marks in its cells',
    `<table><tbody><tr>${cell('th', '<p>here</p>')}${cell('th', '<p><strong>B</strong> | pipe</p>')}</tr><tr>${cell('td', '<p><s>1</s> <u>u</u></p>')}${cell('td', '<p></p>')}</tr></tbody></table>`,
  ],
  [
    'tables Markdown cannot say: no header, spans, widths, blocks in cells',
    `<table><tbody><tr>${cell('td', '<p>here</p>')}${cell('td', '<p>b</p>')}</tr></tbody></table>` +
      `<table><tbody><tr>${cell('th', '<p>h</p>', ' colwidth="120"')}${cell('th', '<p>i</p>')}</tr><tr>${cell('td', '<p>wide</p>').replace('colspan="1"', 'colspan="2"')}</tr></tbody></table>` +
      `<table><tbody><tr>${cell('th', '<p>h</p>')}</tr><tr>${cell('td', '<p>one</p><p>two</p><pre class="code-block"><code>a\n\nb</code></pre>')}</tr></tbody></table>` +
      `<table><tbody><tr>${cell('th', '<p>h</p>')}</tr><tr>${cell('td', '<p style="text-align: center;">mid</p>')}</tr></tbody></table>`,
  ],
  [
    'formulas and a diagram',
    '<div latex="\\frac{a}{b}\n\n+ here" data-math-block="" class="math-block">x</div>' +
      '<p>a <span latex="x_1 &lt; y*2" data-math-inline="" class="math-inline">x</span> b <span latex="" data-math-inline="" class="math-inline"></span></p>' +
      '<div code="graph TD\n  A[node]-->B\n\n  B-->C" data-mermaid="" class="mermaid-block">x</div>' +
      '<div latex="```" data-math-block="" class="math-block">x</div><div code="" data-mermaid="" class="mermaid-block"></div>' +
      '<div code="  A[&quot;a<br/>b &amp; c&quot;]-->B]>C\n" data-mermaid="" class="mermaid-block">x</div>',
  ],
  [
    'note links and an ordinary link that looks like one',
    `<p>see!${noteLink(NOTE, 'here *and* [more]')} and ${noteLink('n1', 'Untitled')}, <a target="_blank" rel="noopener noreferrer nofollow" href="/notes/${NOTE}">[plain]</a></p>`,
  ],
  ['line breaks at the edges, doubled, in a heading', '<p><br>here<br><br>two</p><p>end<br></p><h2>a<br>b</h2>'],
  [
    'links without an address, with a title; a list numbered by letters',
    '<p>here <a target="_blank" rel="noopener noreferrer nofollow" href="">empty</a> <a target="_blank" rel="noopener noreferrer nofollow" href="https://e.org" title="T">t</a></p><ol type="a"><li><p>x</p></li></ol>',
  ],
  [
    'a formula and a note link in a header table',
    `<table><tbody><tr>${cell('th', '<p>here <span latex="a|b" data-math-inline="" class="math-inline">a|b</span></p>')}</tr><tr>${cell('td', `<p>${noteLink(NOTE, 'P|Q')}</p>`)}</tr></tbody></table>`,
  ],
  [
    'spaces inside the edges of marks, links and inline code',
    '<p>here<strong> b </strong>c<em>d </em>e <a target="_blank" rel="noopener noreferrer nofollow" href="https://e.org"><u>linked </u></a>f <s> s</s> <code> k </code> <code>a `b` </code></p>',
  ],
  [
    'addresses with spaces, other scripts and unpaired parentheses',
    '<p>here <a target="_blank" rel="noopener noreferrer nofollow" href="https://de.wikipedia.org/wiki/Köln">K</a> <a target="_blank" rel="noopener noreferrer nofollow" href="a b(c">c</a> <a target="_blank" rel="noopener noreferrer nofollow" href="/p?q=1&amp;r=%41">e</a></p><img src="ö ü.png" alt="a ] b">',
  ],
  [
    'lists in a row, code ending in blank lines inside items, an item holding only empty code',
    '<ul><li><p>here</p></li></ul><ul><li><p>b</p></li></ul><ul><li><p>c</p></li></ul><ol><li><p>1</p></li></ol><ol start="5"><li><p>5</p></li></ol>' +
      '<ul><li><p>a</p><pre class="code-block"><code>x\n</code></pre></li><li><p>b</p><pre class="code-block"><code>y\n\n</code></pre><p>z</p></li><li><p></p><pre class="code-block"><code></code></pre></li></ul>',
  ],
  ['a document ending in a block that is not a paragraph', '<p>here</p><pre class="code-block"><code>x</code></pre><p></p>'],
]

function typeInMarkdown(markdown: string): string {
  expect(markdown, 'the Markdown shows the text being typed into').toContain('here')
  return markdown.replace('here', 'heXre')
}

describe('source view and back, one character typed', () => {
  it.each(FIXTURE)('%s', (_name, html) => {
    const markdown = contentToMarkdown(editorHtml(html))
    const back = load(markdownToContent(typeInMarkdown(markdown)))
    expect(back).toEqual(load(html.replaceAll('here', 'heXre')))
  })

  it('keeps the whole fixture as one note, and settles after one round', () => {
    const html = FIXTURE.map(([, h]) => h).join('')
    const markdown = contentToMarkdown(editorHtml(html))
    expect(load(markdownToContent(markdown))).toEqual(load(html))
    expect(contentToMarkdown(editorHtml(markdownToContent(markdown)))).toBe(markdown)
    const typed = markdown.replace('here', 'heXre')
    expect(load(markdownToContent(typed))).toEqual(load(html.replace('here', 'heXre')))
  })
})

describe('what Markdown can say stays Markdown', () => {
  it.each([
    ['strike', '<p><s>gone</s></p>', '~~gone~~'],
    ['formula', '<div latex="E=mc^2" data-math-block="" class="math-block">E=mc^2</div>', '```math\nE=mc^2\n```'],
    ['diagram', '<div code="graph TD\n  A-->B" data-mermaid="" class="mermaid-block"></div>', '```mermaid\ngraph TD\n  A-->B\n```'],
    ['note link', `<p>${noteLink(NOTE, 'Plan')}</p>`, `[[Plan]](/notes/${NOTE})`],
    ['natural image', '<img src="a.png" alt="a" style="margin-left:auto;margin-right:auto;display:block;max-width:100%" data-alignment="center">', '![a](a.png)'],
    ['table with a header row', `<table><tbody><tr>${cell('th', '<p>A</p>')}</tr><tr>${cell('td', '<p><em>1</em></p>')}</tr></tbody></table>`, '| A |\n| --- |\n| _1_ |'],
    ['an empty note', '<p></p>', ''],
    ['a list item led by a heading', '<ul><li><p></p><h2>T</h2></li></ul>', '- ## T'],
  ])('%s', (_name, html, markdown) => {
    expect(contentToMarkdown(editorHtml(html))).toBe(markdown)
  })
})
