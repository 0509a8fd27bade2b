import { describe, expect, it } from 'vitest'
import { arraySlicer } from './jsonArraySlices'

/** Feeds `text` in pieces of `pieceLength` characters; the items of every slice, and how the end went. */
function slice(text: string, sliceChars: number, pieceLength: number) {
  const items: unknown[] = []
  let slices = 0
  const slicer = arraySlicer(sliceChars, (slice) => {
    slices += 1
    items.push(...slice)
  })
  for (let at = 0; at < text.length; at += pieceLength) slicer.push(text.slice(at, at + pieceLength))
  return { items, slices, end: slicer.end() }
}

const cuts = [1, 2, 3, 7, 1000]

describe('a JSON array parsed while it arrives', () => {
  it.each([
    ['[]'],
    [' [ ] '],
    ['[1]'],
    ['[{"id":"a","n":[1,[2,{}]]},{"id":"b"}, 3, "x" ,null,true]'],
    ['[{"t":"a, b] and } and { and [ and \\" and \\\\"},{"t":"\\\\"}, "\\u00e9,", "ünï, cödé"]'],
    ['\n[\n  {"a": {"b": [{"c": ","}]}},\n  []\n]\n'],
  ])('gives the items of %j in order, however it is cut', (text) => {
    for (const sliceChars of [1, 5, 1000]) {
      for (const piece of cuts) {
        const { items, end } = slice(text, sliceChars, piece)
        expect(end).toEqual({ sliced: true })
        expect(items).toEqual(JSON.parse(text))
      }
    }
  })

  it('hands items out before the array is whole', () => {
    const seen: unknown[][] = []
    const slicer = arraySlicer(8, (s) => seen.push(s))
    slicer.push('[{"id":"a"},{"id":"b"},{"id"')
    expect(seen).toEqual([[{ id: 'a' }], [{ id: 'b' }]])
    slicer.push(':"c"}]')
    expect(slicer.end()).toEqual({ sliced: true })
    expect(seen.flat()).toEqual([{ id: 'a' }, { id: 'b' }, { id: 'c' }])
  })

  it.each([['{"a":[1,2]}'], ['"text"'], ['42'], [' {"error":"no"} ']])('gives %j, which is no array, whole', (text) => {
    for (const piece of cuts) expect(slice(text, 1, piece)).toEqual({ items: [], slices: 0, end: { whole: JSON.parse(text) } })
  })

  it('reads an empty body as an empty object', () => {
    expect(slice('', 1, 1).end).toEqual({ whole: {} })
  })

  it.each([['[1,]'], ['[,1]'], ['[1,,2]'], ['[1, ,2]'], ['[1 2]'], ['[1'], ['[{"a":"]'], ['[1] x'], ['[1]]'], ['{"a":'], [' '], ['[1,{"a":b}]']])(
    'fails on %j with SyntaxError, however it is cut',
    (text) => {
      for (const sliceChars of [1, 5, 1000]) {
        for (const piece of cuts) expect(() => slice(text, sliceChars, piece), `${sliceChars}/${piece}`).toThrow(SyntaxError)
      }
    },
  )
})
