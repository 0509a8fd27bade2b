// @vitest-environment jsdom
import { describe, expect, it } from 'vitest'
import { renderAiMarkdown } from './renderAiMarkdown'

/** Everything in the rendered HTML that could run code or load something. */
function liveParts(html: string): string[] {
  const box = document.createElement('div')
  box.innerHTML = html
  const found: string[] = []
  for (const el of Array.from(box.querySelectorAll('*'))) {
    const tag = el.tagName.toLowerCase()
    if (['script', 'img', 'iframe', 'object', 'embed', 'svg', 'style', 'link', 'form', 'video', 'audio'].includes(tag)) found.push(tag)
    for (const attr of Array.from(el.attributes)) {
      if (attr.name.startsWith('on') || attr.name === 'src' || attr.name === 'style') found.push(`${tag}[${attr.name}]`)
      if (attr.name === 'href' && !/^(https?:|mailto:)/i.test(attr.value)) found.push(`href=${attr.value}`)
    }
  }
  return found
}

describe('renderAiMarkdown', () => {
  it.each([
    '[x](javascript:alert(1))',
    '[x](JaVaScRiPt:alert(1))',
    '[x]( javascript:alert(1) )',
    '[x](data:text/html;base64,PHNjcmlwdD4=)',
    '[x](DATA:text/html,<script>alert(1)</script>)',
    '[x](vbscript:msgbox(1))',
    '[x](VBScript:msgbox(1))',
    '[x](/relative/path)',
    '[ref]\n\n[ref]: javascript:alert(1)',
    '<javascript:alert(1)>',
    '![alt](https://example.com/a.png)',
    '![<img src=x onerror=alert(1)>](x.png)',
    '<script>alert(1)</script>',
    'text <img src=x onerror=alert(1)> inline',
    '<div onclick="alert(1)">block</div>',
    '<!-- comment --><iframe src="https://example.com"></iframe>',
    '[x](https://example.com "t\\" onmouseover=\\"alert(1)")',
    '[x](https://example.com/"onmouseover="alert(1))',
    '<svg><script>alert(1)</script></svg>',
    '```html\n<script>alert(1)</script>\n```',
    '`<img src=x onerror=alert(1)>`',
    `\`\`\`\n${'<b>x</b>\n'.repeat(20000)}\`\`\``,
  ])('%s renders inert', (md) => {
    expect(liveParts(renderAiMarkdown(md))).toEqual([])
  })

  it('keeps safe links, in any letter case, opening outside with a quoted title', () => {
    expect(renderAiMarkdown('[**Docs**](HTTPS://example.com/a?b=1&c=2 "A \\"q\\" <t>")')).toBe(
      '<p><a href="HTTPS://example.com/a?b=1&amp;c=2" title="A &quot;q&quot; &lt;t&gt;" target="_blank" rel="noopener noreferrer nofollow"><strong>Docs</strong></a></p>\n',
    )
    expect(renderAiMarkdown('[mail](mailto:me@example.com)')).toContain('href="mailto:me@example.com"')
    expect(renderAiMarkdown('[x](javascript:alert(1))')).toBe('<p>x</p>\n')
  })

  it('shows images as their text and HTML as text, and breaks lines', () => {
    expect(renderAiMarkdown('![a <b>](x.png)')).toBe('<p>a &lt;b&gt;</p>\n')
    expect(renderAiMarkdown('a <b>bold</b>')).toBe('<p>a &lt;b&gt;bold&lt;/b&gt;</p>\n')
    expect(renderAiMarkdown('one\ntwo')).toBe('<p>one<br>two</p>\n')
    expect(renderAiMarkdown(undefined)).toBe('')
  })
})
