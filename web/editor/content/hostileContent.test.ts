// @vitest-environment jsdom
// (the sanitizer needs a DOM that parses as browsers do)
//
// Note content may come from anyone who can write to the account or to the
// server. Whatever path it takes out of the client (the source view's
// Markdown coming back, the exports), nothing active may survive, while the
// program's own kinds must.
import { marked } from 'marked'
import { describe, expect, it } from 'vitest'
import { sanitizeNoteHtml } from '@/shared/noteHtml'
import { htmlExport, markdownExport } from '../share/noteExport'
import { contentToMarkdown } from './markdownConverter'
import { markdownToContent } from './markdownRenderer'

const RUN = 'window.__ran=1'

/** Hostile HTML, as it may stand in a note's stored content. */
const HOSTILE_HTML: [string, string][] = [
  ['img onerror', `<img src="x" onerror="${RUN}">`],
  ['svg image onerror', `<svg><image href="x" onerror="${RUN}"></image></svg>`],
  ['svg onload and script link', `<svg onload="${RUN}"><a xlink:href="javascript:${RUN}"><text>t</text></a></svg>`],
  ['details ontoggle', `<details open ontoggle="${RUN}"><summary>s</summary>d</details>`],
  ['body onload', `<body onload="${RUN}"><p>b</p></body>`],
  ['video and source onerror', `<video src="x" onerror="${RUN}"><source src="y" onerror="${RUN}"></video>`],
  ['paragraph onclick', `<p onclick="${RUN}" onmouseover="${RUN}">p</p>`],
  ['javascript link', `<a href="javascript:${RUN}">j</a>`],
  ['mixed-case javascript link', `<a href=" JaVaScRiPt:${RUN}">j</a>`],
  ['javascript link split by a tab', `<a href="java&#x09;script:${RUN}">j</a>`],
  ['vbscript link', '<a href="vbscript:msgbox(1)">v</a>'],
  ['data link', `<a href="data:text/html,<script>${RUN}</script>">d</a>`],
  ['script', `<script>${RUN}</script><p>after</p>`],
  ['iframe', `<iframe src="javascript:${RUN}"></iframe><iframe srcdoc="<script>${RUN}</script>"></iframe>`],
  ['object', `<object data="javascript:${RUN}"></object>`],
  ['embed', `<embed src="javascript:${RUN}">`],
  ['form', `<form action="javascript:${RUN}"><button formaction="javascript:${RUN}">go</button><input autofocus onfocus="${RUN}"></form>`],
  ['meta refresh', `<meta http-equiv="refresh" content="0;url=javascript:${RUN}">`],
  ['base', '<base href="javascript:/">'],
  ['check box with a handler', `<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked onclick="${RUN}"></label><div><p>t</p></div></li></ul>`],
  ['marker on a hostile link', `<a data-note-id="n1" data-note-link="" href="javascript:${RUN}" class="note-link">📄 Plan</a>`],
  ['markup written as text', `<p>&lt;img src=x onerror="${RUN}"&gt; and <code>&lt;script&gt;${RUN}&lt;/script&gt;</code></p>`],
  ['marker with a handler', `<div code="graph TD" data-mermaid="" class="mermaid-block" onclick="${RUN}">graph TD</div>`],
]

/** Hostile Markdown, as it may be typed or pasted into the source view. */
const HOSTILE_MARKDOWN: [string, string][] = [
  ['javascript link', `[a](javascript:${RUN})`],
  ['vbscript link', '[a](vbscript:msgbox)'],
  ['data link', '[a](data:text/html;base64,PHNjcmlwdD4=)'],
  ['javascript autolink', `<javascript:${RUN}>`],
  ['javascript reference link', `[a][r]\n\n[r]: javascript:${RUN}`],
  ['javascript image', `![a](javascript:${RUN})`],
  ['raw HTML in a list', `- item <img src=x onerror="${RUN}">`],
  ['raw HTML block', `<details open ontoggle="${RUN}">\n\n*x*\n\n</details>`],
]

const ACTIVE_ELEMENTS = 'script, iframe, frame, object, embed, applet, form, meta, base, link, style, button, textarea, select'
const URL_ATTRIBUTES = new Set(['href', 'xlink:href', 'src', 'srcdoc', 'action', 'formaction', 'data', 'poster', 'background'])

/** What in a document could run or load script, named for the failure message. */
function activeParts(root: ParentNode): string[] {
  const found: string[] = []
  for (const el of root.querySelectorAll('*')) {
    if (el.matches(ACTIVE_ELEMENTS)) found.push(`<${el.localName}>`)
    if (el.localName === 'input' && el.getAttribute('type') !== 'checkbox') found.push('<input>')
    for (const { name, value } of Array.from(el.attributes)) {
      if (/^on/i.test(name)) found.push(`${el.localName} ${name}`)
      if (!URL_ATTRIBUTES.has(name)) continue
      // Browsers ignore control characters and white space in a scheme.
      const url = value.replace(/[\u0000-\u0020]/g, '').toLowerCase()
      if (/^(javascript|vbscript):/.test(url)) found.push(`${el.localName} ${name}=${value}`)
      if (url.startsWith('data:') && el.localName !== 'img') found.push(`${el.localName} ${name}=data:`)
    }
  }
  return found
}

const fragmentOf = (html: string) => new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html').body
// A Markdown viewer renders raw HTML as it stands.
const markdownViewOf = (markdown: string) => fragmentOf(marked.parse(markdown, { async: false }))

describe('hostile note content', () => {
  it.each(HOSTILE_HTML)('%s: nothing active in the sanitized, round-tripped or exported forms', (_name, html) => {
    expect(activeParts(fragmentOf(sanitizeNoteHtml(html)))).toEqual([])
    // The source view shows the content as Markdown; editing it brings it back.
    expect(activeParts(fragmentOf(markdownToContent(contentToMarkdown(html))))).toEqual([])
    // Raw HTML pasted into the source view passes through Markdown into content.
    expect(activeParts(fragmentOf(markdownToContent(html)))).toEqual([])
    expect(activeParts(markdownViewOf(markdownExport('n', html).text))).toEqual([])
    const page = new DOMParser().parseFromString(htmlExport('n', html).text, 'text/html')
    expect(activeParts(page.body)).toEqual([])
    // The head holds only what the export writes itself.
    expect(Array.from(page.head.children, (e) => e.localName)).toEqual(['meta', 'title', 'style'])
  })

  it.each(HOSTILE_MARKDOWN)('Markdown %s becomes content with nothing active', (_name, markdown) => {
    expect(activeParts(fragmentOf(markdownToContent(markdown)))).toEqual([])
  })

  it('keeps the text around what it removes, and the markers on hostile elements', () => {
    expect(sanitizeNoteHtml(`<script>${RUN}</script><p>after</p>`)).toBe('<p>after</p>')
    const link = fragmentOf(sanitizeNoteHtml(HOSTILE_HTML.find(([n]) => n === 'marker on a hostile link')![1])).querySelector('a')!
    expect([link.getAttribute('data-note-link'), link.getAttribute('data-note-id'), link.textContent]).toEqual(['', 'n1', '📄 Plan'])
    expect(markdownToContent(`[a](javascript:${RUN}) and [b](https://example.com/x)`)).toBe('<p><a>a</a> and <a href="https://example.com/x">b</a></p>\n')
  })
})

describe("the program's own content", () => {
  const OWN =
    '<p>see <a data-note-id="0f8fad5b-d9cb-469f-a165-70867728950e" data-note-link="" href="/notes/0f8fad5b-d9cb-469f-a165-70867728950e" class="note-link">📄 Plan</a></p>' +
    '<ul data-type="taskList"><li class="task-item" data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li></ul>' +
    '<div latex="\\frac{1}{2}" data-math-block="" class="math-block">\\frac{1}{2}</div>' +
    '<p><span latex="x^2" data-math-inline="" class="math-inline">x^2</span></p>' +
    '<div code="graph TD\n  A-->B" data-mermaid="" class="mermaid-block">graph TD\n  A--&gt;B</div>' +
    '<img src="http://127.0.0.1:8081/api/public/attachments/0f8fad5b-d9cb-469f-a165-70867728950e" alt="a" style="margin-left:auto;margin-right:auto;display:block;max-width:100%;width:320px" data-alignment="center">' +
    '<img src="data:image/png;base64,iVBORw0KGgo=" data-alignment="left">' +
    '<table style="min-width: 75px"><colgroup><col style="width: 75px"></colgroup><tbody><tr><td colspan="1" rowspan="1" colwidth="75"><p>c</p></td></tr></tbody></table>' +
    '<p><a target="_blank" rel="noopener noreferrer nofollow" href="mailto:a@example.com">mail</a></p>'

  /** Every element with its attributes (in any order) and its own text. */
  const shape = (root: Element) =>
    Array.from(root.querySelectorAll('*'), (el) => [
      el.localName,
      Object.fromEntries(Array.from(el.attributes, (a) => [a.name, a.value]).sort()),
      Array.from(el.childNodes, (c) => (c.nodeType === 3 ? c.nodeValue : '')).join(''),
    ])

  it('passes the sanitizer whole and is exported whole', () => {
    expect(shape(fragmentOf(sanitizeNoteHtml(OWN)))).toEqual(shape(fragmentOf(OWN)))
    const body = new DOMParser().parseFromString(htmlExport('n', OWN).text, 'text/html').body
    body.querySelector('h1')!.remove()
    expect(shape(body)).toEqual(shape(fragmentOf(OWN)))
  })
})
