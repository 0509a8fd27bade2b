import { describe, expect, it } from 'vitest'
import { safeFileName } from './fileNames'

describe('safeFileName', () => {
  it.each([
    // an uploaded file's name, as a download offers it
    ['report.pdf', undefined, 'report.pdf'],
    ['../../etc/passwd', undefined, '_.._etc_passwd'],
    ['a/b\\c: "d"?.txt', undefined, 'a_b\\c: "d"?.txt'],
    ['line\nbreak\u0000\u001b\u0085.txt', undefined, 'line_break___.txt'],
    ['.bashrc', undefined, 'bashrc'],
    ['...', undefined, 'download'],
    // neither home-relative nor hidden once the separator is replaced
    ['~/.profile', undefined, '_.profile'],
    ['~', undefined, 'download'],
    ['. ~.~/x', undefined, '_x'],
    ['a~b.txt', undefined, 'a~b.txt'],
    // invisible format characters would make the name read as another
    ['invoice\u202Efdp.desktop', undefined, 'invoicefdp.desktop'],
    ['\u2067a\u2069b\u200B\u200Dc\uFEFF.txt', undefined, 'abc.txt'],
    ['\u202E~/.x', undefined, '_.x'],
    ['\u202E\u200B', 'md', 'Untitled.md'],
    ['', undefined, 'download'],
    // a note's title, as an export offers it
    ['Q1/Q2 plan', 'md', 'Q1_Q2 plan.md'],
    ['Plan', 'html', 'Plan.html'],
    ['a<b', 'html', 'a<b.html'],
    ['...', 'md', 'Untitled.md'],
    ['  trip.  ', 'md', 'trip.md'],
    ['日記 😀', 'md', '日記 😀.md'],
  ])('%j with extension %j is %j', (name, extension, safe) => {
    expect(safeFileName(name, extension ? 'Untitled' : 'download', extension)).toBe(safe)
  })

  it.each([
    ['a 300-character name', `${'x'.repeat(296)}.pdf`, undefined, '.pdf'],
    ['a long title in three-byte characters', '日'.repeat(140), 'md', '.md'],
    ['a long title of characters outside the BMP', '😀'.repeat(100), 'md', '.md'],
  ])('shortens %s to what a file system takes, keeping the extension', (_, name, extension, ending) => {
    const safe = safeFileName(name, 'download', extension)
    expect(Array.from(safe).length).toBeLessThanOrEqual(150)
    expect(new TextEncoder().encode(safe).length).toBeLessThanOrEqual(255)
    expect(safe.endsWith(ending)).toBe(true)
    // never half a character: a lone surrogate throws here
    expect(() => encodeURIComponent(safe)).not.toThrow()
  })
})
