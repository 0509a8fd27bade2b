// Cutting a long note's HTML for its first screen. The browser's parse of a
// megabyte into a DOM comes before anything can be drawn, so only the start
// is parsed for the first screen and the rest in pieces later. A cut is made
// only where parsing the two sides apart gives exactly the DOM the whole
// would: at the top level, between two blocks that stand alone, in markup
// whose tree the parser builds as written (every element closed in order, no
// end tag implied). Anything less plain (comments aside) is not cut at all.

/** Elements whose tree is built as written, as long as the checks in `nextCut` hold. */
const KNOWN = new Set([
  'p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'pre', 'code', 'blockquote', 'div', 'span',
  'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'colgroup', 'col', 'hr', 'br', 'img', 'a',
  'strong', 'b', 'em', 'i', 'u', 's', 'strike', 'del', 'mark', 'sub', 'sup', 'label', 'input',
])
const VOID = new Set(['col', 'hr', 'br', 'img', 'input'])
/** Top-level elements that always become blocks of their own: a cut may fall between two of them. */
const STANDS_ALONE = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'pre', 'blockquote', 'table', 'hr', 'div'])
/** Start tags that close an open paragraph. */
const CLOSES_P = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'pre', 'blockquote', 'table', 'hr', 'div'])
const HEADING = /^h[1-6]$/
const CELL_LIKE = new Set(['td', 'th', 'table'])

// A start or end tag, with attributes quoted or plain; `>` inside quotes is fine.
const TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9]*)((?:[ \t\n\f\r]+[^ \t\n\f\r"'>/=<]+(?:[ \t\n\f\r]*=[ \t\n\f\r]*(?:"[^"]*"|'[^']*'|[^ \t\n\f\r"'=<>`]+))?)*)[ \t\n\f\r]*(\/?)>/y
const TEXT_SIGNIFICANT = /[^ \t\n\f\r]/

/** `nextCut`'s answer when the markup is not plain enough to be cut with certainty. */
export const NO_SAFE_CUT = -1

/**
 * The first place at or after `from + least` where `html` (at the top level
 * at `from`, after a block that stands alone or at its start) may be cut:
 * `html.length` when no cut comes before its end, NO_SAFE_CUT when the
 * markup from `from` on is not plain enough to tell.
 */
export function nextCut(html: string, from: number, least: number): number {
  const stack: string[] = []
  // Whether the last thing at the top level was a block that stands alone (or nothing yet).
  let afterBlock = true
  let i = from
  for (;;) {
    const lt = html.indexOf('<', i)
    if (lt < 0) {
      return html.length
    }
    if (stack.length === 0 && TEXT_SIGNIFICANT.test(html.slice(i, lt))) afterBlock = false
    if (html.startsWith('<!--', lt)) {
      if (html.startsWith('<!-->', lt) || html.startsWith('<!--->', lt)) return NO_SAFE_CUT
      const end = html.indexOf('-->', lt + 4)
      if (end < 0) return NO_SAFE_CUT
      i = end + 3
      continue
    }
    TAG.lastIndex = lt
    const m = TAG.exec(html)
    if (!m) {
      // A `<` that starts no tag is text; anything else tag-like is beyond what is checked here.
      if (/^<[/!?a-zA-Z]/.test(html.slice(lt, lt + 2))) return NO_SAFE_CUT
      if (stack.length === 0) afterBlock = false
      i = lt + 1
      continue
    }
    const closing = m[1] === '/'
    const name = m[2].toLowerCase()
    if (!KNOWN.has(name)) return NO_SAFE_CUT
    if (closing) {
      if (VOID.has(name) || stack.pop() !== name) return NO_SAFE_CUT
      if (stack.length === 0) afterBlock = STANDS_ALONE.has(name)
    } else {
      if (stack.length === 0) {
        if (afterBlock && STANDS_ALONE.has(name) && lt >= from + least && lt > from) return lt
        afterBlock = false
      }
      if (CLOSES_P.has(name) && openInCell(stack, 'p')) return NO_SAFE_CUT
      if (HEADING.test(name) && HEADING.test(stack[stack.length - 1] ?? '')) return NO_SAFE_CUT
      if (name === 'li' && openInCell(stack, 'li', ['ul', 'ol'])) return NO_SAFE_CUT
      if (name === 'a' && stack.includes('a')) return NO_SAFE_CUT
      if ((name === 'td' || name === 'th') && stack[stack.length - 1] !== 'tr') return NO_SAFE_CUT
      if (name === 'tr' && !/^(table|thead|tbody|tfoot)$/.test(stack[stack.length - 1] ?? '')) return NO_SAFE_CUT
      if (VOID.has(name)) {
        if (stack.length === 0) afterBlock = STANDS_ALONE.has(name)
      } else if (m[4] === '/') {
        // Not self-closing in HTML: the element stays open.
        return NO_SAFE_CUT
      } else stack.push(name)
    }
    i = TAG.lastIndex
  }
}

/** Whether `name` is open on `stack` inside the innermost table cell (or list, for `within`). */
function openInCell(stack: string[], name: string, within: string[] = []): boolean {
  for (let k = stack.length - 1; k >= 0; k--) {
    if (stack[k] === name) return true
    if (CELL_LIKE.has(stack[k]) || within.includes(stack[k])) return false
  }
  return false
}
