import { describe, expect, it } from 'vitest'
import { attachmentIcon, formatFileSize, previewKind, readAttachmentList } from './attachmentFiles'

describe('attachment rules', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [1024 * 1024, '1.0 MB'],
    [5 * 1024 ** 3, '5120.0 MB'],
  ])('formatFileSize(%i) is %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text)
  })

  it.each([
    ['image/png', 'pi-image', 'image'],
    ['application/pdf', 'pi-file-pdf', 'pdf'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'pi-file-excel', null],
    ['application/vnd.ms-excel', 'pi-file-excel', null],
    ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'pi-file-word', null],
    ['text/plain', 'pi-file-edit', 'text'],
    ['application/json', 'pi-file', 'text'],
    ['application/xml', 'pi-file', 'text'],
    ['application/zip', 'pi-file', null],
    ['', 'pi-file', null],
  ])('%s: icon %s, preview %s', (mime, icon, kind) => {
    expect(attachmentIcon(mime)).toBe(icon)
    expect(previewKind(mime)).toBe(kind)
  })

  it.each([
    ['an object', { error: 'nope' }],
    ['a text', '<html>'],
    ['null', null],
  ])('reads %s as no attachments', (_, answer) => {
    expect(readAttachmentList(answer)).toEqual([])
  })

  it('drops entries without an id and fills missing fields', () => {
    const list = readAttachmentList([null, 5, { filename: 'no id' }, { id: 'a', filename: 7, size: 'big' }, { id: 'b', filename: 'b.txt', mime_type: 'text/plain', size: 3 }])
    expect(list).toEqual([
      { id: 'a', filename: '', mime_type: '', size: 0 },
      { id: 'b', filename: 'b.txt', mime_type: 'text/plain', size: 3 },
    ])
  })
})
