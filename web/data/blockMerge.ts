// Three-way merge of a note's HTML by top-level blocks (paragraphs,
// headings, lists, tables, ...). Two devices that changed different blocks
// of a note since the text both started from both keep their changes; only
// when they changed the same block (or inserted at the same place) is
// there no merge, and the caller keeps the other side as a copy.
//
// The editor writes well-formed HTML, so a block is found by counting open
// and closed tags rather than by parsing the document: a conflict can meet
// a megabyte note, and this stays one linear pass off any DOM.

const VOID_ELEMENTS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr'])
// Tags, comments, and the raw text elements whose content is not markup.
const TOKEN = /<!--[\s\S]*?-->|<(\/?)([a-zA-Z][\w:-]*)(?:"[^"]*"|'[^']*'|[^'">])*?(\/?)>/g

/** The top-level blocks of `html`, or null when its tags do not balance. */
export function splitBlocks(html: string): string[] | null {
  const blocks: string[] = []
  let depth = 0
  let start = 0
  const open: string[] = []
  TOKEN.lastIndex = 0
  for (let m = TOKEN.exec(html); m; m = TOKEN.exec(html)) {
    if (m[0].startsWith('<!--')) continue
    const closing = m[1] === '/'
    const name = m[2].toLowerCase()
    if (closing) {
      if (open.pop() !== name) return null
      depth -= 1
      if (depth === 0) {
        blocks.push(html.slice(start, TOKEN.lastIndex))
        start = TOKEN.lastIndex
      }
    } else if (m[3] === '/' || VOID_ELEMENTS.has(name)) {
      if (depth === 0) {
        pushText(blocks, html.slice(start, m.index))
        blocks.push(m[0])
        start = TOKEN.lastIndex
      }
    } else {
      if (depth === 0) {
        pushText(blocks, html.slice(start, m.index))
        start = m.index
      }
      open.push(name)
      depth += 1
    }
  }
  if (depth !== 0) return null
  pushText(blocks, html.slice(start))
  return blocks
}

function pushText(blocks: string[], text: string): void {
  if (text !== '') blocks.push(text)
}

/** Pairs of equal items (indexes in a and b) of a longest common subsequence, in order. */
function commonPairs(a: readonly string[], b: readonly string[]): Array<[number, number]> {
  let head = 0
  while (head < a.length && head < b.length && a[head] === b[head]) head++
  let tail = 0
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++
  const pairs: Array<[number, number]> = []
  for (let i = 0; i < head; i++) pairs.push([i, i])
  // Typing changes a block or a few: what lies between the equal head and tail is small.
  const n = a.length - head - tail
  const m = b.length - head - tail
  if (n > 0 && m > 0) {
    const lengths = new Uint32Array((n + 1) * (m + 1))
    const at = (i: number, j: number) => i * (m + 1) + j
    for (let i = n - 1; i >= 0; i--) {
      for (let j = m - 1; j >= 0; j--) {
        lengths[at(i, j)] =
          a[head + i] === b[head + j] ? lengths[at(i + 1, j + 1)] + 1 : Math.max(lengths[at(i + 1, j)], lengths[at(i, j + 1)])
      }
    }
    for (let i = 0, j = 0; i < n && j < m; ) {
      if (a[head + i] === b[head + j]) {
        pairs.push([head + i, head + j])
        i++
        j++
      } else if (lengths[at(i + 1, j)] >= lengths[at(i, j + 1)]) i++
      else j++
    }
  }
  for (let k = tail; k > 0; k--) pairs.push([a.length - k, b.length - k])
  return pairs
}

const sameRun = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i])

/**
 * Merges the blocks that `mine` and `theirs` changed since `base`; null
 * when both changed the same stretch of blocks differently (or a text does
 * not split into blocks).
 */
export function mergeBlocks(base: string, mine: string, theirs: string): string | null {
  if (mine === theirs || theirs === base) return mine
  if (mine === base) return theirs
  const o = splitBlocks(base)
  const a = splitBlocks(mine)
  const b = splitBlocks(theirs)
  if (!o || !a || !b) return null
  const inA = new Map(commonPairs(o, a))
  const inB = new Map(commonPairs(o, b))
  const out: string[] = []
  // Walk from one block that both sides kept unchanged to the next.
  let oi = 0
  let ai = 0
  let bi = 0
  for (;;) {
    let k = oi
    while (k < o.length && !(inA.has(k) && inB.has(k) && inA.get(k)! >= ai && inB.get(k)! >= bi)) k++
    const aEnd = k < o.length ? inA.get(k)! : a.length
    const bEnd = k < o.length ? inB.get(k)! : b.length
    const oRun = o.slice(oi, k)
    const aRun = a.slice(ai, aEnd)
    const bRun = b.slice(bi, bEnd)
    if (sameRun(aRun, oRun)) out.push(...bRun)
    else if (sameRun(bRun, oRun) || sameRun(aRun, bRun)) out.push(...aRun)
    else return null
    if (k >= o.length) break
    out.push(o[k])
    oi = k + 1
    ai = aEnd + 1
    bi = bEnd + 1
  }
  return out.join('')
}
