// @vitest-environment jsdom
// (under happy-dom turndown reads a diagram block's text wrongly; jsdom
// agrees with the browser)
import { marked } from 'marked'
import { describe, expect, it } from 'vitest'
import { contentToMarkdown } from './markdownConverter'
import { markdownToContent } from './markdownRenderer'

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e'
const TASKS =
  '<ul data-type="taskList">' +
  '<li class="task-item" data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li>' +
  '<li class="task-item" data-checked="false" data-type="taskItem"><label><input type="checkbox"><span></span></label><div><p>open</p></div></li>' +
  '</ul>'

function fragment(html: string): DocumentFragment {
  const t = document.createElement('template')
  t.innerHTML = html
  return t.content
}

describe('content to Markdown', () => {
  it.each([
    ['a note link keeps its label and its target', '<p>see <a data-note-id="n1" data-note-link="" href="/notes/n1" class="note-link">📄 Plan</a></p>', 'see [[Plan]](/notes/n1)'],
    ['an ordinary link to a note path stays a link', '<p><a href="/notes/abc">Plain</a></p>', '[Plain](/notes/abc)'],
    ['task items carry their state', TASKS, '- [x] done\n- [ ] open'],
    [
      'a header row gets the separator',
      '<table style="min-width: 50px"><colgroup><col><col></colgroup><tbody><tr><th><p>A</p></th><th><p> B </p></th></tr><tr><td><p>1</p></td><td><p>2</p></td></tr></tbody></table>',
      '| A | B |\n| --- | --- |\n| 1 | 2 |',
    ],
    // A pipe table would make the first row a header.
    ['a table without a header row stays HTML', '<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>d</td></tr></tbody></table>', '<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>d</td></tr></tbody></table>'],
    ['a header cell below the first row keeps the table HTML', '<table><tbody><tr><td>x</td></tr><tr><th>h</th></tr></tbody></table>', '<table><tbody><tr><td>x</td></tr><tr><th>h</th></tr></tbody></table>'],
    ['a table without rows gives nothing', '<p>a</p><table></table><p>b</p>', 'a\n\nb'],
    ['headings are atx, code fenced with its language', '<h2>T</h2><pre class="code-block"><code class="language-js">let a = 1</code></pre>', '## T\n\n```js\nlet a = 1\n```'],
  ])('%s', (_name, html, markdown) => {
    expect(contentToMarkdown(html)).toBe(markdown)
  })
})

describe('Markdown to content', () => {
  it('renders task items with the state on the item and no check-box token in the text', () => {
    expect(markdownToContent('- [x] done')).toBe(
      '<ul data-type="taskList">\n' +
        '<li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked=""></label><div>done</div></li>\n' +
        '</ul>\n',
    )
  })

  it('keeps the paragraphs of loose task items', () => {
    const items = fragment(markdownToContent('- [ ] first\n\n  more\n- [x] second\n')).querySelectorAll('li[data-type="taskItem"]')
    expect(Array.from(items, (li) => li.getAttribute('data-checked'))).toEqual(['false', 'true'])
    expect(items[0].querySelector('div')!.innerHTML).toBe('<p>first</p>\n<p>more</p>\n')
    expect(items[0].textContent).not.toContain('[')
  })

  it.each([
    ['- a\n- b', '<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n'],
    ['1. a\n2. b', '<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n'],
    ['3. a\n4. b', '<ol start="3">\n<li>a</li>\n<li>b</li>\n</ol>\n'],
    ['- plain\n- [ ] task', '<ul data-type="taskList">\n<li>plain</li>\n<li data-type="taskItem" data-checked="false"><label><input type="checkbox"></label><div>task</div></li>\n</ul>\n'],
  ])('%j', (markdown, html) => {
    expect(markdownToContent(markdown)).toBe(html)
  })

  it('keeps a diagram source holding markup as text, and lets nothing active through', () => {
    const source = 'A-->B"><img src=x onerror=alert(1)>'
    const back = fragment(
      markdownToContent(`\`\`\`mermaid\n${source}\n\`\`\`\n\n<div data-mermaid="" code="x" onclick="alert(2)">y</div>\n\n<script>alert(3)</script><img src="x" onerror="alert(4)">\n\n[a](javascript:alert(5)) ![b](JaVaScRiPt:alert(6))`),
    )
    expect(Array.from(back.querySelectorAll('[data-mermaid]'), (d) => d.getAttribute('code'))).toEqual([source, 'x'])
    expect(back.querySelector('script')).toBeNull()
    const handlers = Array.from(back.querySelectorAll('*')).flatMap((el) => Array.from(el.attributes, (a) => a.name).filter((n) => n.startsWith('on')))
    expect(handlers).toEqual([])
    const addresses = Array.from(back.querySelectorAll('[href], [src]'), (el) => el.getAttribute('href') ?? el.getAttribute('src'))
    expect(addresses.filter((a) => /script:/i.test(a ?? ''))).toEqual([])
  })

  it('passes raw HTML through and leaves marked itself unchanged', () => {
    expect(markdownToContent('<u>x</u>')).toBe('<p><u>x</u></p>\n')
    expect(marked.parse('- [x] a', { async: false })).toContain('disabled')
  })
})

// What survives content -> Markdown -> content: the selector must match in
// the result with the given (trimmed) text.
describe('Markdown round trip', () => {
  it.each([
    { kind: 'paragraph', html: '<p>Hello world</p>', keeps: { p: 'Hello world' } },
    { kind: 'heading', html: '<h3>Title</h3>', keeps: { h3: 'Title' } },
    { kind: 'bullet list', html: '<ul><li><p>one</p></li><li><p>two</p></li></ul>', keeps: { 'ul > li:nth-child(2)': 'two' } },
    { kind: 'numbered list', html: '<ol start="3"><li><p>a</p></li></ol>', keeps: { 'ol[start="3"] > li': 'a' } },
    { kind: 'task list', html: TASKS, keeps: { 'ul[data-type="taskList"] > li[data-checked="true"] div': 'done', 'li[data-checked="false"] div': 'open' } },
    { kind: 'quotation', html: '<blockquote><p>said</p></blockquote>', keeps: { 'blockquote p': 'said' } },
    { kind: 'code block', html: '<pre class="code-block"><code class="language-ts">const a = 1</code></pre>', keeps: { 'pre code.language-ts': 'const a = 1' } },
    { kind: 'divider', html: '<p>a</p><hr><p>b</p>', keeps: { hr: '' } },
    { kind: 'link', html: '<p><a target="_blank" rel="noopener noreferrer nofollow" href="https://example.org/a">site</a></p>', keeps: { 'a[href="https://example.org/a"]': 'site' } },
    {
      kind: 'image',
      html: `<img src="/api/public/attachments/${ID}" alt="cat" title="A cat" style="margin-left:auto;display:block;max-width:100%;width:320px" data-alignment="right">`,
      keeps: { [`img[src="/api/public/attachments/${ID}"][alt="cat"][title="A cat"][data-alignment="right"][style*="width:320px"]`]: '' },
    },
    { kind: 'marks', html: '<p><strong>b</strong> <em>i</em> <code>c</code></p>', keeps: { strong: 'b', em: 'i', 'p code': 'c' } },
    {
      kind: 'table cell holding a pipe and two paragraphs',
      html: '<table><tbody><tr><th><p>a | b</p><p>*c*</p></th></tr></tbody></table>',
      keeps: { 'table th p:first-child': 'a | b', 'table th p:nth-child(2)': '*c*' },
    },
    { kind: 'table', html: '<table><tbody><tr><th><p><strong>A</strong></p></th></tr><tr><td><p>1</p></td></tr></tbody></table>', keeps: { 'table th strong': 'A', 'table td': '1' } },
    {
      kind: 'note link',
      html: '<p><a data-note-id="n1" data-note-link="" href="/notes/n1" class="note-link">📄 Plan</a></p>',
      keeps: { 'a[data-note-link][data-note-id="n1"][href="/notes/n1"]': '📄 Plan' },
    },
    { kind: 'block formula', html: '<div latex="E=mc^2" data-math-block="" class="math-block">E=mc^2</div>', keeps: { '[data-math-block][latex="E=mc^2"]': 'E=mc^2' } },
    { kind: 'inline formula', html: '<p>a <span latex="x_1" data-math-inline="" class="math-inline">x_1</span></p>', keeps: { 'p > span[data-math-inline][latex="x_1"]': 'x_1' } },
    {
      kind: 'diagram',
      html: '<div code="graph TD\n  A-->B" data-mermaid="" class="mermaid-block">graph TD\n  A-->B</div>',
      keeps: { '[data-mermaid][code="graph TD\\a   A-->B"]': 'graph TD\n  A-->B' },
    },
    { kind: 'underline, strike, highlight', html: '<p><u>u</u> <s>s</s> <mark>m</mark></p>', keeps: { 'p u': 'u', 'p del': 's', 'p mark': 'm' } },
    { kind: 'alignment', html: '<p style="text-align: center">mid</p>', keeps: { 'p[style="text-align: center"]': 'mid' } },
    { kind: 'empty paragraph between two', html: '<p>a</p><p></p><p>b</p>', keeps: { 'p:nth-child(2)': '' } },
  ])('$kind', ({ html, keeps }) => {
    const back = fragment(markdownToContent(contentToMarkdown(html)))
    for (const [selector, text] of Object.entries(keeps)) {
      expect(back.querySelector(selector)?.textContent?.trim(), selector).toBe(text)
    }
  })
})
