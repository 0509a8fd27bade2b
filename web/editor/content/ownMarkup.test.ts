import { describe, expect, it } from 'vitest'
import { ATTACHMENT_URL_PATTERN, attachmentIdOf } from './attachmentUrl'
import { imageStyle, readImageAlignment, readImageWidth } from './imageMarkup'
import { isNoteLink, noteLinkAttributes, noteLinkText, readNoteLink } from './noteLinkMarkup'
import { DEFAULT_DIAGRAM_SOURCE, readDiagramSource, readFormulaSource } from './sourceBlockMarkup'

function element(html: string): Element {
  const t = document.createElement('template')
  t.innerHTML = html
  return t.content.firstElementChild!
}

function noteLinkHtml(id: string, title: string): string {
  const attrs = Object.entries(noteLinkAttributes(id))
    .map(([k, v]) => `${k}="${v}"`)
    .join(' ')
  return `<a ${attrs}>${noteLinkText(title)}</a>`
}

describe('note links', () => {
  it('writes the page sign and the title, and reads back id and label', () => {
    const html = noteLinkHtml('n-1', 'Plan')
    expect(html).toBe('<a data-note-id="n-1" data-note-link="" href="/notes/n-1" class="note-link">📄 Plan</a>')
    expect(readNoteLink(element(html))).toEqual({ id: 'n-1', label: 'Plan' })
  })

  it('labels a link to an untitled note "Untitled"', () => {
    expect(noteLinkText('')).toBe('📄 Untitled')
  })

  it('is recognised by its marker, not by its address', () => {
    expect(isNoteLink(element('<a data-note-link="" data-note-id="x" href="https://example.org">📄 X</a>'))).toBe(true)
    expect(readNoteLink(element('<a href="/notes/abc">Plain</a>'))).toBeNull()
  })
})

describe('images', () => {
  it('writes margins by alignment, then display, max-width and the width', () => {
    expect(imageStyle('left', null)).toBe('margin-right:auto;display:block;max-width:100%')
    expect(imageStyle('right', 320)).toBe('margin-left:auto;display:block;max-width:100%;width:320px')
    expect(imageStyle('center', 48)).toBe('margin-left:auto;margin-right:auto;display:block;max-width:100%;width:48px')
  })

  it.each([
    ['<img src="a.png" data-alignment="right" style="margin-left:auto;display:block;max-width:100%;width:320px">', 'right', 320],
    ['<img src="a.png">', 'center', null],
    ['<img src="a.png" data-alignment="diagonal" style="max-width:100%">', 'center', null],
  ])('%s reads back %s, width %s', (html, alignment, width) => {
    const img = element(html)
    expect(readImageAlignment(img.getAttribute('data-alignment'))).toBe(alignment)
    expect(readImageWidth(img.getAttribute('style'))).toBe(width)
  })
})

describe('ATTACHMENT_URL_PATTERN', () => {
  const id = '0f8fad5b-d9cb-469f-a165-70867728950E'
  it.each([
    [`http://localhost:8081/api/public/attachments/${id}`, id],
    [`/api/attachments/${id}?download=1`, id],
    [`https://h/x/api/public/attachments/${id}#top`, id],
    [`/api/public/attachments/${id}0`, null],
    [`/api/public/attachments/${id.slice(1)}`, null],
    [`/api/files/${id}`, null],
    ['data:image/png;base64,AAAA', null],
  ])('%s', (src, expected) => {
    expect(ATTACHMENT_URL_PATTERN.test(src)).toBe(expected !== null)
    expect(attachmentIdOf(src)).toBe(expected)
  })
})

describe('formula and diagram sources', () => {
  it('reads the source attribute as written, never the text', () => {
    expect(readFormulaSource(element('<div latex="2" data-math-block="" class="math-block">stale</div>'))).toBe('2')
    expect(readFormulaSource(element('<span latex="true" data-math-inline="">true</span>'))).toBe('true')
    expect(readFormulaSource(element('<div data-math-block="">x</div>'))).toBe('')
  })

  it('gives a diagram without source the default one', () => {
    expect(readDiagramSource(element('<div data-mermaid="">A</div>'))).toBe(DEFAULT_DIAGRAM_SOURCE)
    expect(DEFAULT_DIAGRAM_SOURCE).toBe('graph TD\n  A-->B')
    expect(readDiagramSource(element('<div code="graph LR" data-mermaid=""></div>'))).toBe('graph LR')
  })
})
