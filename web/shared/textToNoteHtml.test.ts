import { describe, expect, it } from 'vitest'
import { escapeHtml } from './escapeHtml'
import { textToNoteHtml } from './textToNoteHtml'

describe('escapeHtml', () => {
  it('escapes the four HTML-significant characters without double-escaping its own entities', () => {
    expect(escapeHtml(`a<b & "c" > d`)).toBe('a&lt;b &amp; &quot;c&quot; &gt; d')
    expect(escapeHtml('&lt;')).toBe('&amp;lt;')
  })
})

describe('textToNoteHtml', () => {
  it.each([
    ['a<b & c', '<p>a&lt;b &amp; c</p>'],
    ['a\nb', '<p>a</p><p>b</p>'],
    ['a\n\nb', '<p>a</p><p></p><p>b</p>'],
    ['a\n', '<p>a</p><p></p>'],
    ['', '<p></p>'],
    ['<script>x</script>', '<p>&lt;script&gt;x&lt;/script&gt;</p>'],
  ])('%j gives %s', (text, html) => {
    expect(textToNoteHtml(text)).toBe(html)
  })
})
