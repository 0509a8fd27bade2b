// @vitest-environment jsdom
// (the export sanitizes, and the sanitizer needs a DOM that parses as browsers do)
import { afterEach, describe, expect, it, vi } from 'vitest'
import { marked } from 'marked'
import { exportHtmlStyle, htmlExport, markdownExport, saveExportFile } from './noteExport'
import { publicShareLink } from './shareLink'

describe('public link', () => {
  it.each([
    ['http://localhost:8081', 'http://localhost:3001/public/tok'],
    ['https://notes.example.com', 'https://notes.example.com/public/tok'],
    ['http://a:8081.example:8081', 'http://a:3001.example:8081/public/tok'],
  ])('%s gives %s', (base, link) => {
    expect(publicShareLink(base, 'tok')).toBe(link)
  })

  it('is absent without a token', () => {
    expect(publicShareLink('http://localhost:8081', null)).toBeNull()
    expect(publicShareLink('http://localhost:8081', '')).toBeNull()
  })
})

describe('export', () => {
  it('writes the HTML file as one line with the title escaped in title and heading', () => {
    const file = htmlExport('a<b', '<p>x &amp; <strong>y</strong></p>')
    expect(file.name).toBe('a<b.html')
    expect(file.text).toBe(
      `<!DOCTYPE html><html><head><meta charset="utf-8"><title>a&lt;b</title><style>${exportHtmlStyle}</style></head>` +
        '<body><h1>a&lt;b</h1><p>x &amp; <strong>y</strong></p></body></html>',
    )
  })

  it('has the fixed stylesheet', () => {
    expect(exportHtmlStyle).toBe(
      'body{font-family:system-ui,sans-serif;max-width:700px;margin:2rem auto;padding:0 1rem;line-height:1.6}img{max-width:100%}' +
        'pre{background:#f5f5f5;padding:1rem;border-radius:4px;overflow-x:auto}code{background:#f5f5f5;padding:2px 4px;border-radius:3px}' +
        'table{border-collapse:collapse;width:100%}th,td{border:1px solid #ddd;padding:8px;text-align:left}' +
        'ul[data-type="taskList"]{list-style:none;padding-left:0;margin:0}' +
        'ul[data-type="taskList"] li{display:flex;align-items:flex-start;gap:8px;margin-bottom:4px;list-style:none}' +
        'ul[data-type="taskList"] li::marker{content:""}' +
        'ul[data-type="taskList"] li>label{flex-shrink:0;line-height:1.4;margin:0;padding:0}' +
        'ul[data-type="taskList"] li>label input[type="checkbox"]{width:16px;height:16px;margin:2px 0 0;cursor:default;vertical-align:middle}' +
        'ul[data-type="taskList"] li>div{flex:1;min-width:0}ul[data-type="taskList"] li>div>p{margin:0;line-height:1.6}',
    )
  })

  it('offers a name that a file can have: a "/" in the title names no folder', () => {
    expect(markdownExport('Q1/Q2 plan', '').name).toBe('Q1_Q2 plan.md')
    expect(htmlExport('Q1/Q2 plan', '').name).toBe('Q1_Q2 plan.html')
  })

  it('names an untitled note "Untitled" and converts Markdown', () => {
    expect(htmlExport('', '').name).toBe('Untitled.html')
    expect(htmlExport('', '').text).toContain('<title>Untitled</title>')
    expect(markdownExport('', '<h2>Plan</h2><ul><li><p>one</p></li></ul>')).toEqual({ name: 'Untitled.md', text: '## Plan\n\n- one' })
  })

  it('writes web addresses as they are, in the text and in links, and leaves code alone', () => {
    const { text } = markdownExport(
      'Links',
      '<p>See https://example.org/a and www.example.org or <a href="https://example.org/b">https://example.org/b</a></p><p><code>https\\://raw</code></p>',
    )
    expect(text).toBe('See https://example.org/a and www.example.org or [https://example.org/b](https://example.org/b)\n\n`https\\://raw`')
  })
})

describe('export of content another client wrote', () => {
  const paragraphs = Array.from({ length: 10 }, (_, i) => `paragraph ${i} of ten`)
  const note = (fragment: string) =>
    paragraphs.slice(0, 2).map((t) => `<p>${t}</p>`).join('') + fragment + paragraphs.slice(2).map((t) => `<p>${t}</p><img src="x.png" onerror="steal()">`).join('')

  it.each([
    '<style>',
    '<script>',
    '<iframe>',
    '<xmp>',
    '<noembed>',
    '<noframes>',
    '<plaintext>',
    '<template>',
    '<noscript>',
    '<!--',
    '<math><mtext><table><mglyph><style>',
    '<style><script><!--',
    '<img alt="',
    "<p title='",
    '<a href="x',
    '<img src=x',
  ])('keeps all the text after an element left open: %s', (fragment) => {
    const content = note(fragment)
    const markdown = markdownExport('t', content).text
    const html = htmlExport('t', content).text
    for (const text of paragraphs) {
      expect(markdown).toContain(text)
      expect(html).toContain(text)
    }
    // What the open element took in is sanitized as the rest.
    expect(html).not.toMatch(/onerror|steal|<script|<iframe|<style>(?!body)/)
  })

  it('writes no style sheet or script of a closed element as text', () => {
    const html = htmlExport('t', '<p>a</p><style>p{color:red}</style><script>go()</script><p>b</p>').text
    expect(html).toContain('<p>a</p><p>b</p>')
  })

  it.each([
    ['an inert script address that a reader decodes', '&amp;#106;avascript:alert(1)', false],
    ['a script address', 'javascript:alert(1)', false],
    ['an encoded colon', 'javascript&amp;#58;alert(1)', false],
    ['a data address', 'data:text/html,<b>x</b>', false],
    ['a relative address', 'other.html', false],
    ['an address without a scheme', '//elsewhere.test/x', false],
    ['a web address', 'https://ok.test/a?b=1&amp;c=2', true],
    ['a mail address', 'mailto:a@b.test', true],
    ['a note path', '/notes/abc', true],
  ])('links %s only when its address is linkable', (_, href, linked) => {
    const markdown = markdownExport('t', `<p>see <a href="${href}">the place</a> now</p>`).text
    const rendered = new DOMParser().parseFromString(marked.parse(markdown, { async: false }), 'text/html')
    expect(rendered.body.textContent).toContain('see the place now')
    const links = Array.from(rendered.querySelectorAll('a'))
    expect(links).toHaveLength(linked ? 1 : 0)
    for (const a of links) expect(new URL(a.getAttribute('href')!, 'http://app.test/').protocol).toMatch(/^(https?|mailto):$/)
  })
})

describe('saveExportFile', () => {
  const calls: { cmd: string; args: Record<string, unknown> }[] = []
  function fakeShell(answers: Record<string, unknown>) {
    calls.length = 0
    vi.stubGlobal('window', {
      webkit: {
        messageHandlers: {
          quorin: {
            async postMessage(text: string) {
              const { cmd, args } = JSON.parse(text)
              calls.push({ cmd, args })
              const answer = answers[cmd]
              if (answer instanceof Error) throw answer.message
              return JSON.stringify(answer ?? null)
            },
          },
        },
      },
    })
  }
  afterEach(() => {
    vi.unstubAllGlobals()
  })

  it('asks where with a filter of the extension and writes there', async () => {
    fakeShell({ 'dialog.save': '/home/u/Documents/Plan.md' })
    expect(await saveExportFile('Plan.md', '# Plan')).toBe('/home/u/Documents/Plan.md')
    expect(calls).toEqual([
      { cmd: 'dialog.save', args: { defaultPath: 'Plan.md', filters: [{ name: 'MD', extensions: ['md'] }] } },
      { cmd: 'fs.write_text_file', args: { path: '/home/u/Documents/Plan.md', contents: '# Plan' } },
    ])
  })

  it('writes nothing when the dialog is cancelled, and passes on the shell refusing the write', async () => {
    fakeShell({ 'dialog.save': null })
    expect(await saveExportFile('a.html', 'x')).toBeNull()
    expect(calls.map((c) => c.cmd)).toEqual(['dialog.save'])

    fakeShell({ 'dialog.save': '/etc/a.html', 'fs.write_text_file': new Error('path not allowed: /etc/a.html') })
    await expect(saveExportFile('a.html', 'x')).rejects.toBe('path not allowed: /etc/a.html')
  })
})
