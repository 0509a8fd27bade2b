// @vitest-environment jsdom
import { describe, expect, it } from 'vitest'
import { cleanPublicContent, publicNotePath } from './publicNoteContent'

describe('public note content', () => {
  it('removes styles, frames, forms, controls, scripts, handlers and javascript: links and keeps the text around them', () => {
    const hostile =
      '<style>body{display:none}</style><p>before</p><iframe src="https://x.test"></iframe><object data="x"></object><embed src="x">' +
      '<base href="https://evil.test/"><link rel="stylesheet" href="x"><meta http-equiv="refresh" content="0">' +
      '<form action="https://evil.test"><input name="pw"><button>Go</button><textarea>t</textarea><select><option>o</option></select></form>' +
      '<script>alert(1)</script><img src="x.png" onerror="alert(2)"><a href="javascript:alert(3)">link</a><p onclick="alert(4)">after</p>'
    const doc = new DOMParser().parseFromString(cleanPublicContent(hostile), 'text/html')
    for (const tag of ['style', 'iframe', 'object', 'embed', 'base', 'link', 'meta', 'form', 'input', 'button', 'textarea', 'select', 'option', 'script']) {
      expect(doc.querySelector(tag), tag).toBeNull()
    }
    expect(doc.querySelector('[onerror],[onclick]')).toBeNull()
    expect(doc.querySelector('a')?.getAttribute('href') ?? '').not.toMatch(/javascript:/i)
    expect(doc.body.textContent).toContain('before')
    expect(doc.body.textContent).toContain('after')
    expect(doc.querySelector('img')?.getAttribute('src')).toBe('x.png')
  })

  it("keeps the program's own markup readable: note links, formula source, task items without boxes", () => {
    const html =
      '<p><a data-note-link="" data-note-id="n1" href="/notes/n1" class="note-link">📄 Plan</a></p>' +
      '<div data-math-block="" latex="x^2">x^2</div>' +
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked><span></span></label><div><p>done</p></div></li></ul>'
    const doc = new DOMParser().parseFromString(cleanPublicContent(html), 'text/html')
    expect(doc.querySelector('a[data-note-link]')?.textContent).toBe('📄 Plan')
    expect(doc.body.textContent).toContain('x^2')
    expect(doc.querySelector('input')).toBeNull()
    expect(doc.querySelector('li')?.textContent).toBe('done')
  })

  it('treats no content as empty', () => {
    expect(cleanPublicContent(undefined)).toBe('')
  })

  it.each([
    ['abc', '/api/public/notes/abc'],
    ['a/b', '/api/public/notes/a%2Fb'],
    ['100%', '/api/public/notes/100%25'],
    ['../notes', '/api/public/notes/..%2Fnotes'],
  ])('requests token %j as one path segment', (token, path) => {
    expect(publicNotePath(token)).toBe(path)
  })
})
