import { describe, expect, it } from 'vitest'
import { moveSelection, nameNotebooks, rankSearchAnswer, searchSnippet, stripHtml, type SearchedNote } from './searchResults'

/** The dialog's list for an answer: ranked hits, their notebooks named. */
const buildSearchResults = (answer: unknown[], query: string, local: SearchedNote[]) => nameNotebooks(rankSearchAnswer(answer, query), local)

const note = (id: string, title: string, content: string, parent_id: string | null = null) => ({
  id,
  title,
  content,
  type: 'note',
  parent_id,
})

describe('stripHtml', () => {
  it('keeps blocks apart and turns character references into spaces', () => {
    expect(stripHtml('<p>fish&amp;chips</p><p>x</p>')).toBe('fish chips x')
  })
})

describe('searchSnippet', () => {
  const filler = (n: number) => '-'.repeat(n)
  it.each([
    ['a match near the start is not cut at the front', `${filler(10)}Needle${filler(10)}`, 'needle', `${filler(10)}Needle${filler(10)}`],
    ['a match far in is cut 40 before and 60 after', `${filler(50)}needle${filler(70)}`, 'needle', `...${filler(40)}needle${filler(60)}...`],
    ['a match at the very end', `${filler(45)}needle`, 'NEEDLE', `...${filler(40)}needle`],
    ['no match gives the first 100 characters', `${filler(150)}`, 'zzz', `${filler(100)}...`],
    ['no match in a short text gives all of it', 'short', 'zzz', 'short'],
    ['no text gives nothing', '', 'zzz', ''],
  ])('%s', (_name, text, query, snippet) => {
    expect(searchSnippet(text, query)).toBe(snippet)
  })
})

describe('buildSearchResults', () => {
  const local = [
    { id: 'f1', title: 'Work', content: '', type: 'folder', parent_id: null },
    { id: 'f2', title: '', content: '', type: 'folder', parent_id: null },
  ]

  it('ranks title matches first, keeps the answer order in each group and drops notebooks', () => {
    const answer = [
      note('body', 'Other', '<p>about plans</p>'),
      { id: 'f1', title: 'Plans', content: '', type: 'folder', parent_id: null },
      note('title', 'Plan B', '<p>nothing</p>'),
      note('body2', 'More', '<p>plan</p>'),
      note('title2', 'plan A', ''),
    ]
    expect(buildSearchResults(answer, 'Plan', local).map((r) => [r.id, r._titleMatch])).toEqual([
      ['title', true],
      ['title2', true],
      ['body', false],
      ['body2', false],
    ])
  })

  it('names the notebook from the local list and an empty title "Untitled"', () => {
    const results = buildSearchResults(
      [note('a', '', 'x', 'f1'), note('b', 'B', 'x', 'f2'), note('c', 'C', 'x'), note('d', 'D', 'x', 'unknown')],
      'x',
      local,
    )
    expect(results.map((r) => [r.title, r.folderName])).toEqual([
      ['Untitled', 'Work'],
      ['B', 'Untitled'],
      ['C', ''],
      ['D', ''],
    ])
  })

  it('gives a note matched by its title alone the start of its text', () => {
    const [r] = buildSearchResults([note('a', 'Groceries', `<p>${'milk '.repeat(30)}</p>`)], 'groc', [])
    expect(r.snippet).toBe(`${'milk '.repeat(20)}...`)
  })

  it('skips answer entries that are no note, and reads fields of the wrong type as empty', () => {
    const answer = [null, 'text', { id: '', type: 'note' }, { id: 'a', type: 'note', title: 7, content: null, parent_id: 3 }, { id: 'a', type: 'note', title: 'again' }]
    expect(buildSearchResults(answer, 'q', [])).toEqual([{ id: 'a', title: 'Untitled', snippet: '', folderName: '', _titleMatch: false }])
  })

  it('keeps at most 20 results, title matches before the cut', () => {
    const answer = [...Array.from({ length: 25 }, (_, i) => note(`b${i}`, 'x', 'q')), note('t', 'q', '')]
    const results = buildSearchResults(answer, 'q', [])
    expect(results).toHaveLength(20)
    expect(results[0].id).toBe('t')
  })

  it('with more title matches than are shown, gives the first ones, each note once, in answer order', () => {
    const answer = [note('t0', 'q0', ''), note('t0', 'q0 again', ''), note('c', 'x', 'q'), ...Array.from({ length: 30 }, (_, i) => note(`t${i + 1}`, `q${i + 1}`, ''))]
    const results = buildSearchResults(answer, 'q', [])
    expect(results.map((r) => r.id)).toEqual(Array.from({ length: 20 }, (_, i) => `t${i}`))
    expect(results[0].title).toBe('q0')
  })
})

describe('moveSelection', () => {
  it.each([
    [0, -1, 3, 2],
    [2, 1, 3, 0],
    [1, 1, 3, 2],
    [0, 1, 0, 0],
    [0, -1, 0, 0],
  ] as const)('from %i by %i among %i gives %i', (from, step, count, to) => {
    expect(moveSelection(from, step, count)).toBe(to)
  })
})
