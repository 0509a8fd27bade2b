import { describe, expect, it, vi } from 'vitest'
import { blockIndexAtY, blocksNearY, dropMoves, dropTarget, type VerticalSpan } from './blockFinding'
import { resizedWidth } from './imageResize'
import { isOpenableAddress, shortenAddress, tooltipPlace } from './linkTooltip'
import { movedIndex } from './menuKeys'
import { createNoteLinkSearch, heldNoteMenuItems, noteMenuItems, type HeldNote } from './noteLinkSearch'
import { filterSlashCommands, slashCommandItems } from './slashCommandItems'

describe('link tooltip', () => {
  it('shows an address of 50 characters whole and shortens one of 51 to 47 and "..."', () => {
    const fifty = 'https://example.org/' + 'a'.repeat(30)
    expect(fifty).toHaveLength(50)
    expect(shortenAddress(fifty)).toBe(fifty)
    const shown = shortenAddress(fifty + 'b')
    expect(shown).toBe(fifty.slice(0, 47) + '...')
  })

  it.each([
    ['https://example.org', true],
    ['mailto:a@b.c', true],
    ['/notes/abc', true],
    ['example.org/path', true],
    ['javascript:alert(1)', false],
    ['JavaScript:alert(1)', false],
    [' java\tscript:alert(1)', false],
    ['data:text/html,<script>alert(1)</script>', false],
    ['vbscript:x', false],
    ['', false],
  ])('opening %j: %s', (href, ok) => {
    expect(isOpenableAddress(href)).toBe(ok)
  })

  it('sits 4 px under its anchor and never left of the wrapper', () => {
    expect(tooltipPlace({ bottom: 120, left: 40 }, { top: 100, left: 50 })).toEqual({ top: 24, left: 0 })
    expect(tooltipPlace({ bottom: 120, left: 80 }, { top: 100, left: 50 })).toEqual({ top: 24, left: 30 })
  })
})

describe('block beside the pointer', () => {
  const spans: VerticalSpan[] = [
    { top: 100, bottom: 120 },
    { top: 122, bottom: 142 },
  ]

  it.each([
    ['4 px above the first block still counts', 96, 0],
    ['5 px above no band holds the pointer', 95, -1],
    ['4 px below the last block still counts', 146, 1],
    ['in the shared band the upper block when its centre is nearer', 120, 0],
    ['in the shared band the lower block when its centre is nearer', 123, 1],
  ])('%s', (_name, y, index) => {
    expect(blockIndexAtY(spans, y)).toBe(index)
  })

  it('prefers the upper block at equal distance and skips blocks without an element', () => {
    expect(blockIndexAtY([{ top: 0, bottom: 10 }, { top: 10, bottom: 20 }], 10)).toBe(0)
    expect(blockIndexAtY([null, { top: 0, bottom: 10 }], 5)).toBe(1)
  })

  it('finds the same block from the few spans near the pointer as from all of them', () => {
    // Stacked blocks of varied heights and gaps, some without an element.
    const spans: (VerticalSpan | null)[] = []
    let top = 0
    for (let i = 0; i < 500; i++) {
      const height = 8 + ((i * 7) % 30)
      spans.push(i % 13 === 5 || i % 97 === 0 ? null : { top, bottom: top + height })
      top += height + (i % 5 === 0 ? 12 : 0)
    }
    for (let y = -20; y < top + 20; y += 3) {
      let reads = 0
      const near = blocksNearY(spans.length, (i) => (reads++, spans[i]), y)
      const picked = blockIndexAtY(near.map((i) => spans[i]), y)
      expect(picked < 0 ? -1 : near[picked]).toBe(blockIndexAtY(spans, y))
      expect(reads).toBeLessThan(40)
    }
  })
})

describe('drop target', () => {
  // Three blocks of size 5: [0,5) [5,10) [10,15); the first is dragged.
  const third = { pos: 12, betweenBlocks: false, blockStart: 10, blockEnd: 15, blockCenterY: 200 }

  it('goes before or after the block under the pointer by its half', () => {
    expect(dropTarget(third, 190)).toBe(10)
    expect(dropTarget(third, 200)).toBe(15)
    expect(dropTarget({ ...third, blockCenterY: null }, 900)).toBe(10)
    expect(dropTarget({ pos: 5, betweenBlocks: true, blockStart: 0, blockEnd: 0, blockCenterY: null }, 0)).toBe(5)
  })

  it('moves nothing inside the dragged block, its edges included', () => {
    expect([0, 3, 5].map((t) => dropMoves(t, 0, 5))).toEqual([false, false, false])
    expect([10, 15].map((t) => dropMoves(t, 0, 5))).toEqual([true, true])
  })
})

describe('slash commands', () => {
  const titles = (q: string) => filterSlashCommands(q).map((c) => c.title)

  it.each([
    ['tab', ['Table']],
    ['list', ['Bullet List', 'Numbered List', 'Checklist']],
    ['ta', ['Checklist', 'Blockquote', 'Code Block', 'Divider', 'Table']],
    ['TABLE', ['Table']],
    ['zzz', []],
  ])('"/%s" lists %j', (q, expected) => {
    expect(titles(q)).toEqual(expected)
  })

  it('lists all fourteen for an empty query', () => {
    expect(filterSlashCommands('')).toHaveLength(14)
    expect(slashCommandItems.map((c) => c.icon).join(' ')).toBe('H1 H2 H3 • 1. ☑ " </> — ▦ 🖼 ∑ χ ◈')
  })
})

describe('menus', () => {
  it('wraps the selection both ways and stays 0 without items', () => {
    expect(movedIndex(0, -1, 3)).toBe(2)
    expect(movedIndex(2, 1, 3)).toBe(0)
    expect(movedIndex(0, 1, 0)).toBe(0)
  })

  it('keeps the first ten notes of a search answer, without notebooks', () => {
    const answer = [
      ...Array.from({ length: 3 }, (_, i) => ({ id: `f${i}`, type: 'folder', title: 'Book' })),
      ...Array.from({ length: 14 }, (_, i) => ({ id: `n${i}`, type: 'note', title: i === 0 ? '' : `Note ${i}` })),
    ]
    const items = noteMenuItems(answer)
    expect(items.map((i) => i.id)).toEqual(Array.from({ length: 10 }, (_, i) => `n${i}`))
    expect(items[0].label).toBe('Untitled')
    expect(noteMenuItems({ error: 'x' })).toEqual([])
    expect(noteMenuItems([null, 3, { type: 'note' }])).toEqual([])
  })

  const held: HeldNote[] = [
    { id: 'f1', type: 'folder', title: 'Plans', content: '' },
    { id: 'n1', type: 'note', title: 'Plan', content: '<p>the plan</p>' },
    { id: 'temp_1', type: 'note', title: 'Plan made offline', content: '' },
    { id: 'n2', type: 'note', title: 'Groceries', content: '<p>PLANTAIN, rice</p>' },
    { id: 'n3', type: 'note', title: '', content: '<p>nothing</p>' },
    ...Array.from({ length: 12 }, (_, i) => ({ id: `m${i}`, type: 'note', title: `Meeting ${i}`, content: '' })),
  ]

  it.each([
    ['', ['n1', 'n2', 'n3', 'm0', 'm1', 'm2', 'm3', 'm4', 'm5', 'm6']],
    ['pla', ['n1', 'n2']],
    [' PLAN ', ['n1', 'n2']],
    ['nothing', ['n3']],
    ['meeting 1', ['m1', 'm10', 'm11']],
    ['zzz', []],
  ])('held notes matching %j, at most ten, in list order without notebooks', (query, ids) => {
    expect(heldNoteMenuItems(held, query).map((i) => i.id)).toEqual(ids)
  })

  it('reads the held list without asking the server, and asks it only when no list is held', async () => {
    const get = vi.fn(async () => [{ id: 's1', type: 'note', title: '' }])
    const api = () => ({ get })
    const fromHeld = createNoteLinkSearch({ api, heldNotes: () => held })
    expect(await fromHeld('groc')).toEqual([{ id: 'n2', label: 'Groceries' }])
    expect(get).not.toHaveBeenCalled()

    const fromServer = createNoteLinkSearch({ api, heldNotes: () => [] })
    expect(await fromServer('x')).toEqual([{ id: 's1', label: 'Untitled' }])
    expect(get).toHaveBeenCalledWith('/api/notes', { all: 'true', search: 'x' })
    get.mockRejectedValueOnce(new Error('offline'))
    expect(await fromServer('')).toEqual([])
    expect(get).toHaveBeenLastCalledWith('/api/notes', { all: 'true' })
    const broken = createNoteLinkSearch({ api, heldNotes: () => { throw new Error('no store') } })
    expect(await broken('x')).toEqual([])
  })
})

describe('image resize', () => {
  it('follows the horizontal movement down to 100 px', () => {
    expect(resizedWidth(300, -500)).toBe(100)
    expect(resizedWidth(300, 45)).toBe(345)
  })
})
