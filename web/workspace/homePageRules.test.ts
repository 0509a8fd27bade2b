import { describe, expect, it } from 'vitest'
import { noteExcerpt } from './noteExcerpt'
import { quickNoteTitle } from '@/shared/quickNoteTitle'
import { recentNotes } from './recentNotes'

describe('quickNoteTitle', () => {
  it('pads day, month, hour and minute in local time', () => {
    expect(quickNoteTitle(new Date(2026, 2, 5, 9, 7))).toBe('Quick Note 05/03/2026 09:07')
    expect(quickNoteTitle(new Date(2026, 11, 31, 23, 59))).toBe('Quick Note 31/12/2026 23:59')
  })
})

describe('noteExcerpt', () => {
  const x = (n: number) => 'x'.repeat(n)
  it.each([
    [null, ''],
    ['', ''],
    ['<p>a</p><p>b</p>', 'a b'],
    ['<p>fish&amp;chips</p>', 'fish chips'],
    ['<p>  a \n\n b  </p>', 'a b'],
    [`<p>${x(120)}</p>`, x(120)],
    [`<p>${x(121)}</p>`, `${x(120)}…`],
  ])('%j gives %j', (content, excerpt) => {
    expect(noteExcerpt(content)).toBe(excerpt)
  })
})

describe('recentNotes', () => {
  it('keeps the twelve newest notes, never notebooks', () => {
    const notes = Array.from({ length: 15 }, (_, i) => ({
      id: `n${i}`,
      type: 'note',
      updated_at: new Date(Date.UTC(2026, 0, 1 + i)).toISOString(),
    }))
    notes.push({ id: 'folder', type: 'folder', updated_at: '2030-01-01T00:00:00.000Z' })
    const shown = recentNotes(notes).map((n) => n.id)
    expect(shown).toEqual(['n14', 'n13', 'n12', 'n11', 'n10', 'n9', 'n8', 'n7', 'n6', 'n5', 'n4', 'n3'])
  })

  it('orders by time, not by the text of the timestamp', () => {
    const notes = [
      { id: 'earlier', type: 'note', updated_at: '2026-03-05T10:00:00+02:00' },
      { id: 'later', type: 'note', updated_at: '2026-03-05T09:30:00Z' },
    ]
    expect(recentNotes(notes).map((n) => n.id)).toEqual(['later', 'earlier'])
  })
})
