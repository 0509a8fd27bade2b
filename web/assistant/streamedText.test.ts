import { describe, expect, it } from 'vitest'
import { type LastRowStart, SEAL_AFTER, showStreamedText } from './streamedText'

// Blank lines, a text that starts and ends with line feeds, spaces at the
// ends of lines, carriage returns, and text without any line feed.
const TEXTS = [
  'one line without a line feed',
  'Here is what your notes say:\n\n- **March invoice**: paid late\n- **Groceries**: milk\n',
  '\n\nstarts with blank lines',
  'ends with blank lines\n\n\n',
  'trailing spaces   \n   leading spaces\n\r\nwindows line\r\nend',
  '\n',
]

// Rows of a fixed number of characters stand in for the wrapping on screen.
const ROW = 37
const rowsOf: LastRowStart = (node) => Math.floor((node.length - 1) / ROW) * ROW
const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(' ')

const lines = (box: HTMLElement) => Array.from(box.children).map((line) => line.textContent)
const expectedLines = (text: string) => text.split(/(?<=\n)/).filter((line) => line !== '')

/** The text cut at the given offsets, as the growing texts a stream shows one after another. */
function growing(text: string, cuts: number[]): string[] {
  return [...cuts, text.length].map((end) => text.slice(0, end))
}

/** Deterministic offsets, so a failure can be run again. */
function randomCuts(length: number, seed: number): number[] {
  const cuts: number[] = []
  let x = seed
  for (let at = 0; at < length; ) {
    x = (x * 1103515245 + 12345) % 2147483648
    at += 1 + (x % 7)
    if (at < length) cuts.push(at)
  }
  return cuts
}

describe('showStreamedText', () => {
  it.each(TEXTS)('%j shows one block per line, whatever the chunks', (text) => {
    const ways = [
      ...Array.from({ length: text.length }, (_, cut) => [cut]),
      Array.from({ length: text.length }, (_, i) => i),
      randomCuts(text.length, 7),
      randomCuts(text.length, 1234),
    ]
    for (const cuts of ways) {
      const box = document.createElement('div')
      for (const shown of growing(text, cuts)) showStreamedText(box, shown)
      expect(box.textContent, `cut at ${cuts}`).toBe(text)
      expect(lines(box), `cut at ${cuts}`).toEqual(expectedLines(text))
    }
  })

  it('leaves the lines above the last one alone as the text grows', () => {
    const box = document.createElement('div')
    showStreamedText(box, 'first\nsecond\nthi')
    const [first, second, third] = Array.from(box.children)
    const firstText = first.firstChild
    showStreamedText(box, 'first\nsecond\nthird\nfourth')
    expect(Array.from(box.children).slice(0, 3)).toEqual([first, second, third])
    expect(first.firstChild).toBe(firstText)
    expect(lines(box)).toEqual(['first\n', 'second\n', 'third\n', 'fourth'])
  })

  it('draws a text that does not continue the one shown from scratch', () => {
    const box = document.createElement('div')
    showStreamedText(box, 'old answer\nwith two lines')
    for (const next of ['old answer\nwith', 'a new answer', '']) {
      showStreamedText(box, next)
      expect(box.textContent).toBe(next)
      expect(lines(box)).toEqual(expectedLines(next))
    }
  })

  // A long paragraph is split over several blocks, each ending on a row of its own.
  const LONG = [
    words(200),
    `${words(150)}\n\n${words(150)}\nshort tail`,
    `short head\n${'x'.repeat(SEAL_AFTER * 2)}\n`,
  ]

  it.each(LONG)('a long line keeps its text, split only where its rows break (%#)', (text) => {
    const ways = [Array.from({ length: text.length }, (_, i) => i), randomCuts(text.length, 99), [text.length >> 1], []]
    for (const cuts of ways) {
      const box = document.createElement('div')
      for (const shown of growing(text, cuts)) showStreamedText(box, shown, rowsOf)
      const blocks = lines(box) as string[]
      expect(box.textContent, `cut at ${cuts}`).toBe(text)
      // Blocks before the last either end their line or hold whole rows of it.
      for (const block of blocks.slice(0, -1)) {
        if (!block.endsWith('\n')) expect(block.length % ROW, `cut at ${cuts}`).toBe(0)
      }
      // Grown a character at a time, no line is left long in one block.
      if (cuts.length === text.length) expect(Math.max(...blocks.map((b) => b.length))).toBeLessThanOrEqual(SEAL_AFTER + 1)
    }
  })

  it('draws a long line again as one when it shrinks or changes', () => {
    const box = document.createElement('div')
    const text = words(200)
    for (let end = 1; end <= text.length; end += 5) showStreamedText(box, text.slice(0, end), rowsOf)
    expect(box.children.length).toBeGreaterThan(1)
    showStreamedText(box, 'other', rowsOf)
    expect(lines(box)).toEqual(['other'])
  })
})
