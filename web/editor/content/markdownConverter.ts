import TurndownService from 'turndown'
import { cellText, escapeMoreText, headingText, linkDestination, linkTitle } from './markdownEscapes'
import { isNoteLink, noteLinkLabel } from './noteLinkMarkup'
import { readImageAlignment, readImageWidth } from './imageMarkup'
import { oneLineHtml } from './rawHtml'
import { DIAGRAM_FENCE, FORMULA_FENCE, fencedCode, inlineFormulaHtml, noteLinkHref } from './keptMarkup'
import { parseInertHtml } from '@/shared/noteHtml'

// Note content to Markdown (source view and Markdown export). Added rules are
// tried before turndown's own (the last added first, so the general rules
// leave out what the program's own rules take), which would otherwise flatten tables and task
// lists into loose text. The rules below them keep the text as it is: what
// Markdown reads back must show the same words, and converting that again
// must give the same Markdown.
export const markdownConverter = new TurndownService({
  headingStyle: 'atx',
  codeBlockStyle: 'fenced',
  bulletListMarker: '-',
  // Spaces at the edges of inline code are part of the code.
  preformattedCode: true,
  // An empty list item still counts: dropping it would renumber the list.
  blankReplacement: (_content, node) => {
    if (node.nodeName === 'LI') return emptyItem(node as unknown as Element)
    const kept = emptyBlockMarkdown(node as unknown as Element)
    if (kept !== null) return kept
    return (node as unknown as { isBlock?: boolean }).isBlock ? '\n\n' : ''
  },
})

const turndownEscape = markdownConverter.escape.bind(markdownConverter)
markdownConverter.escape = (text: string) => escapeMoreText(turndownEscape(text))

// "[[Title]]" as the link's text and the note's address as its target: the
// way back reads it as the note link again, and other readers see a link.
markdownConverter.addRule('noteLink', {
  filter: (node) => isNoteLink(node),
  replacement: (_content, node) => {
    const label = markdownConverter.escape(noteLinkLabel(node.textContent ?? '').replace(/\s+/g, ' '))
    return `[[${label}]](${linkDestination(noteLinkHref(node.getAttribute('data-note-id') ?? ''))})`
  },
})

function isCell(el: Element): boolean {
  return el.localName === 'th' || el.localName === 'td'
}

/** Elements that are blocks of their own in a cell. */
const CELL_BLOCKS = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'pre', 'blockquote', 'div', 'table', 'img', 'hr'])

function tableRows(table: Element): Element[][] {
  const rows: Element[] = []
  for (const part of Array.from(table.children)) {
    if (part.localName === 'tr') rows.push(part)
    else if (['thead', 'tbody', 'tfoot'].includes(part.localName)) rows.push(...Array.from(part.children).filter((c) => c.localName === 'tr'))
  }
  return rows.map((tr) => Array.from(tr.children).filter(isCell)).filter((cells) => cells.length > 0)
}

function pipeRow(cells: string[]): string {
  return `| ${cells.join(' | ')} |`
}

/**
 * A cell's one line of Markdown (from `converted`, the cell's content as
 * turndown wrote it), or null when the cell is more than one plain paragraph.
 */
function cellLine(cell: Element, converted: string): string | null {
  const span = (name: string) => (cell.getAttribute(name) ?? '1') === '1'
  if (!span('colspan') || !span('rowspan') || cell.hasAttribute('colwidth') || cell.hasAttribute('style')) return null
  const blocks = Array.from(cell.children).filter((c) => CELL_BLOCKS.has(c.localName))
  if (blocks.length > 1 || (blocks.length === 1 && (blocks[0].localName !== 'p' || blocks[0].hasAttribute('style')))) return null
  // An empty paragraph is an empty cell.
  if (blocks.length === 1 && blocks[0].childNodes.length === 0) return ''
  const line = converted.replace(/^\n+|\n+$/g, '')
  // A paragraph written as HTML (one with line breaks Markdown drops) cannot stand in a row.
  if (line.includes('\n') || /^<p[\s>]/.test(line)) return null
  return cellText(line)
}

/**
 * A pipe table says a header row followed by rows of one-line cells; any
 * other table (no header, spans, widths, cells of several blocks) is kept
 * as HTML, which the way back reads as it is.
 */
function pipeTable(rows: Element[][], converted: string[]): string | null {
  const width = rows[0].length
  const lines: string[] = []
  let next = 0
  for (const [i, cells] of rows.entries()) {
    if (cells.length !== width || !cells.every((c) => c.localName === (i === 0 ? 'th' : 'td'))) return null
    const texts = cells.map((c) => cellLine(c, converted[next++] ?? ''))
    if (texts.some((t) => t === null)) return null
    lines.push(pipeRow(texts as string[]))
    if (i === 0) lines.push(pipeRow(cells.map(() => '---')))
  }
  return lines.join('\n')
}

// A cell's converted content, marked so that its table finds it again (a
// table inside a cell has used up its own cells' marks by then).
const CELL_START = '\u0002'
const CELL_END = '\u0003'

markdownConverter.addRule('tableCell', {
  filter: ['th', 'td'],
  replacement: (content) => `${CELL_START}${content.replace(/[\u0002\u0003]/g, '')}${CELL_END}`,
})

markdownConverter.addRule('table', {
  filter: 'table',
  replacement: (content, node) => {
    const rows = tableRows(node as Element)
    if (rows.length === 0) return ''
    const converted = Array.from(content.matchAll(/\u0002([^\u0003]*)\u0003/g), (m) => m[1])
    return `\n\n${pipeTable(rows, converted) ?? oneLineHtml(node)}\n\n`
  },
})

// ----- lists

const LIST_MARKER_START = /^(?:[-*+]|\d{1,9}[.)])(?: |$)/

/** Lists in a row must not run together into one: each takes the other marker than the one before it. */
function followsSameList(list: Element): boolean {
  let before = list.previousElementSibling
  let run = 0
  while (before?.localName === list.localName) {
    run++
    before = before.previousElementSibling
  }
  return run % 2 === 1
}

function bulletOf(list: Element): string {
  return followsSameList(list) ? '*' : '-'
}

function itemMarker(item: Element): string {
  const list = item.parentElement
  if (list?.localName !== 'ol') return list ? bulletOf(list) : '-'
  const start = Number(list.getAttribute('start') ?? '1')
  const index = Array.prototype.indexOf.call(Array.from(list.children).filter((c) => c.localName === 'li'), item)
  return `${(Number.isFinite(start) ? start : 1) + index}${followsSameList(list) ? ')' : '.'}`
}

/**
 * The item's blocks; a paragraph followed by its sub-list needs no blank line,
 * so that a list holding sub-lists stays tight.
 */
function itemBody(content: string): string {
  return content
    .replace(/^\n+|\n+$/g, '')
    .replace(/\n\n+(?=(?:[-*+]|\d{1,9}[.)])(?: |$))/g, (gap, offset: number, all: string) => {
      // Only where the sub-list starts right after the item's first line.
      return all.lastIndexOf('\n', offset - 1) < 0 ? '\n' : gap
    })
}

const FENCED_CODE = /^(`{3,}|~{3,})[^\n]*\n[\s\S]*?^\1[ \t]*$/gm

/** Blocks of an item apart by a blank line make the whole list loose; blank lines inside code do not count. */
function isLoose(list: Element): boolean {
  return Array.from(list.children).some(
    (li) => li.localName === 'li' && /\n[ \t]*\n/.test(itemBody(itemContentOf.get(li) ?? '').replace(FENCED_CODE, '```')),
  )
}

const itemContentOf = new WeakMap<Element, string>()

/** An item without text: its marker, and the empty blocks it holds besides its paragraph (an empty code block). */
function emptyItem(item: Element): string {
  const blocks = Array.from(item.children)
  if (blocks.length === 0 || (blocks.length === 1 && blocks[0].localName === 'p' && !blocks[0].hasAttribute('style'))) {
    return `\u0000${itemMarker(item)}\n`
  }
  const content = markdownConverter.turndown(item as HTMLElement)
  itemContentOf.set(item, content)
  return `\u0000${writeItem(itemMarker(item), itemBody(content))}\n`
}

/** `indentWidth`: the item's content column, which is after the list marker (a task's box is part of its text). */
function writeItem(prefix: string, body: string, indentWidth = prefix.length + 1): string {
  const indent = ' '.repeat(indentWidth)
  if (body === '') return prefix
  // Blank lines are indented too: inside a code block they belong to the code.
  const lines = body.split('\n').map((line, i) => (i === 0 ? line : indent + line))
  // A first line that would read as a list marker of its own starts on the next line.
  if (LIST_MARKER_START.test(lines[0]) && prefix.length > 0) return `${prefix}\n${indent}${lines.join('\n')}`
  return `${prefix} ${lines.join('\n')}`
}

markdownConverter.addRule('taskListItem', {
  filter: (node) => node.localName === 'li' && node.getAttribute('data-type') === 'taskItem',
  replacement: (content, node) => {
    const el = node as Element
    itemContentOf.set(el, content)
    const box = el.getAttribute('data-checked') === 'true' ? '[x]' : '[ ]'
    const marker = itemMarker(el)
    // A box with nothing after it is no task: an empty item keeps its empty paragraph.
    const body = itemBody(content) || '<p></p>'
    return `\u0000${writeItem(`${marker} ${box}`, body, marker.length + 1)}\n`
  },
})

markdownConverter.addRule('listItem', {
  filter: (node) => node.localName === 'li' && node.getAttribute('data-type') !== 'taskItem',
  replacement: (content, node) => {
    const el = node as Element
    itemContentOf.set(el, content)
    return `\u0000${writeItem(itemMarker(el), itemBody(content))}\n`
  },
})

markdownConverter.addRule('list', {
  filter: ['ul', 'ol'],
  replacement: (content, node) => {
    const list = node as Element
    const items = content
      .split('\u0000')
      .map((item) => item.replace(/\n+$/, ''))
      .filter((item, i) => i > 0 || item.trim() !== '')
    const body = items.join(isLoose(list) ? '\n\n' : '\n')
    return `\n\n${body}\n\n`
  },
})

const isCodeBlock = (node: Element) => node.nodeName === 'PRE' && node.firstChild?.nodeName === 'CODE'

markdownConverter.addRule('fencedCodeBlock', {
  filter: isCodeBlock,
  replacement: (_content, node) => codeBlock(node),
})

function codeBlock(node: Element): string {
  const code = node.firstChild as Element
  const language = /language-(\S+)/.exec(code.getAttribute('class') ?? '')?.[1] ?? ''
  // A fence with these names reads back as a formula or a diagram.
  if (language === FORMULA_FENCE || language === DIAGRAM_FENCE) return `\n\n${oneLineHtml(node)}\n\n`
  return fencedCode(language, code.textContent ?? '')
}

// ----- inline

/** The character just outside an inline element, on the given side, in its block. */
function neighbourChar(node: Node, side: 'before' | 'after'): string {
  let cur: Node | null = node
  while (cur) {
    const sib: Node | null = side === 'before' ? cur.previousSibling : cur.nextSibling
    if (sib) {
      const text = sib.textContent ?? ''
      if (text !== '') return side === 'before' ? text[text.length - 1] : text[0]
      cur = sib
      continue
    }
    const parent: Node | null = cur.parentNode
    if (!parent || !['EM', 'I', 'STRONG', 'B', 'A', 'SPAN', 'U', 'S', 'MARK', 'CODE'].includes(parent.nodeName)) return ''
    cur = parent
  }
  return ''
}

// "_" only opens and closes emphasis beside spaces and punctuation; inside a
// word ("foo*bar*") only "*" works.
const WORD_CHAR = /[\p{L}\p{N}]/u

markdownConverter.addRule('emphasis', {
  filter: ['em', 'i'],
  replacement: (content, node) => {
    if (!content.trim()) return content
    // Spaces at the edges go outside the marks, next to them.
    const text = node.textContent ?? ''
    const before = /^\s/.test(text) ? ' ' : neighbourChar(node, 'before')
    const after = /\s$/.test(text) ? ' ' : neighbourChar(node, 'after')
    const inWord = WORD_CHAR.test(before) || WORD_CHAR.test(after)
    let delimiter = inWord ? '*' : '_'
    // Emphasis right inside emphasis takes the other mark, or the two read
    // as strong; strong inside ("***x***") reads right as it is.
    const single = new RegExp(`^\\${delimiter}(?!\\${delimiter})|(?<!\\${delimiter})\\${delimiter}$`)
    if (single.test(content)) delimiter = delimiter === '*' ? '_' : '*'
    return delimiter + content + delimiter
  },
})

markdownConverter.addRule('heading', {
  filter: ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'],
  replacement: (content, node) => `\n\n${'#'.repeat(Number(node.nodeName.charAt(1)))} ${headingText(content.replace(/\n+/g, ' '))}\n\n`,
})

markdownConverter.addRule('inlineLink', {
  filter: (node) => node.nodeName === 'A' && node.getAttribute('href') !== null && !isNoteLink(node),
  replacement: (content, node) => {
    // A link without text shows nothing; "[](...)" would show its brackets.
    if (content.trim() === '' && !(node as Element).querySelector('img')) return content
    const el = node as Element
    const title = el.getAttribute('title')
    return `[${content}](${linkDestination(el.getAttribute('href') ?? '')}${title ? ` "${linkTitle(title)}"` : ''})`
  },
})

markdownConverter.addRule('image', {
  filter: 'img',
  replacement: (_content, node) => {
    const el = node as Element
    const src = el.getAttribute('src') ?? ''
    if (!src) return ''
    const alt = markdownConverter.escape((el.getAttribute('alt') ?? '').replace(/\s+/g, ' '))
    const title = el.getAttribute('title')
    return `![${alt}](${linkDestination(src)}${title ? ` "${linkTitle(title)}"` : ''})`
  },
})

// ----- what the editor holds beyond Markdown

// Markdown moves spaces at the edges of a mark outside it; where the editor
// has them inside (a word selected with the space after it, then linked),
// they are held as EDGE_SPACE while converting and put back at the end.
const EDGE_SPACE = '\u0001'
const SPACED = 'a, u, mark, s, del, strike, em, i, strong, b'

function holdSpacesInsideMarks(root: Element): void {
  for (const mark of Array.from(root.querySelectorAll(SPACED))) {
    if (isNoteLink(mark)) continue
    const walker = root.ownerDocument.createTreeWalker(mark, NodeFilter.SHOW_TEXT)
    const texts: Text[] = []
    for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n as Text)
    if (texts.length === 0) continue
    const hold = (m: string) => EDGE_SPACE.repeat(m.length)
    // Inline code has its own rule for spaces at its edges.
    const [first, last] = [texts[0], texts[texts.length - 1]].map((t) => (t.parentElement?.closest('code') ? null : t))
    if (first) first.nodeValue = first.nodeValue!.replace(/^ +/, hold)
    if (last) last.nodeValue = last.nodeValue!.replace(/ +$/, hold)
  }
}

/** Marks around text; around blocks (never the editor's own) they are left out. */
const marksText = (content: string) => content.trim() !== '' && !content.includes('\n\n')

markdownConverter.addRule('strike', {
  filter: (node) => ['S', 'DEL', 'STRIKE'].includes(node.nodeName),
  replacement: (content) => (marksText(content) ? `~~${content}~~` : content),
})

// Underline and highlight have no Markdown; their tags stay around Markdown text.
markdownConverter.addRule('underlineAndHighlight', {
  filter: ['u', 'mark'],
  replacement: (content, node) => (marksText(content) ? `<${node.localName}>${content}</${node.localName}>` : content),
})

// Emphasis, strong and strike cannot open or close beside a space: with
// spaces inside, their HTML tags say it.
markdownConverter.addRule('spacedMark', {
  filter: (node) => ['EM', 'I', 'STRONG', 'B', 'S', 'DEL', 'STRIKE'].includes(node.nodeName) && new RegExp(`^${EDGE_SPACE}|${EDGE_SPACE}$`).test(node.textContent ?? ''),
  replacement: (content, node) => {
    const tag = { I: 'em', B: 'strong', DEL: 's', STRIKE: 's' }[node.nodeName] ?? node.localName
    return `<${tag}>${content}</${tag}>`
  },
})

const isFormulaBlock = (node: Element) => node.localName === 'div' && node.hasAttribute('data-math-block')
const isDiagram = (node: Element) => node.localName === 'div' && node.hasAttribute('data-mermaid')
const isInlineFormula = (node: Element) => node.localName === 'span' && node.hasAttribute('data-math-inline')

// The source is the attribute, as the editor reads it; the element's text is only a copy.
function formulaBlock(node: Element): string {
  return fencedCode(FORMULA_FENCE, node.getAttribute('latex') ?? '')
}

function diagram(node: Element): string {
  return fencedCode(DIAGRAM_FENCE, node.getAttribute('code') ?? '')
}

function inlineFormula(node: Element): string {
  return inlineFormulaHtml(node.getAttribute('latex') ?? '')
}

markdownConverter.addRule('formulaBlock', { filter: isFormulaBlock, replacement: (_c, node) => formulaBlock(node as Element) })
markdownConverter.addRule('diagram', { filter: isDiagram, replacement: (_c, node) => diagram(node as Element) })
markdownConverter.addRule('inlineFormula', { filter: isInlineFormula, replacement: (_c, node) => inlineFormula(node as Element) })

/** An image whose alignment or width Markdown cannot say. */
function isSizedImage(node: Element): boolean {
  return node.localName === 'img' && (readImageAlignment(node.getAttribute('data-alignment')) !== 'center' || readImageWidth(node.getAttribute('style')) !== null)
}

/** What a block's inline content is made of, in order: text, line breaks and other inline nodes. */
function inlineParts(node: Node, parts: string[] = []): string[] {
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      if ((child.nodeValue ?? '').trim() !== '') parts.push('text')
    } else if (child.nodeName === 'BR') {
      parts.push('br')
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      if (isInlineFormula(child as Element) || child.nodeName === 'IMG') parts.push('node')
      else inlineParts(child, parts)
    }
  }
  return parts
}

/**
 * A paragraph or heading that Markdown cannot say: one with an alignment; a
 * heading with a line break (a heading is one line); a paragraph whose line
 * break comes first, last or right after another (Markdown drops those).
 */
function isUnsayableText(node: Element): boolean {
  const heading = /^h[1-6]$/.test(node.localName)
  if (!heading && node.localName !== 'p') return false
  if (/text-align/i.test(node.getAttribute('style') ?? '')) return true
  if (!node.querySelector('br')) return false
  if (heading) return true
  const parts = inlineParts(node)
  return parts[0] === 'br' || parts[parts.length - 1] === 'br' || parts.some((p, i) => p === 'br' && parts[i + 1] === 'br')
}

markdownConverter.addRule('keptAsHtml', {
  filter: (node) =>
    isSizedImage(node) || isUnsayableText(node) || (node.localName === 'ol' && node.hasAttribute('type')),
  replacement: (_content, node) => `\n\n${oneLineHtml(node)}\n\n`,
})

const isTopLevel = (node: Element) => node.parentNode?.nodeName === 'BODY'

/**
 * Markdown for an element turndown finds empty, or null where nothing is
 * lost by leaving it out. An empty paragraph is a line of the note; the
 * empty one that the editor itself keeps after a last block that is not a
 * paragraph, and the one before a list item's other blocks, come back
 * without being written.
 */
function emptyBlockMarkdown(node: Element): string | null {
  if (isFormulaBlock(node)) return formulaBlock(node)
  if (isDiagram(node)) return diagram(node)
  if (isInlineFormula(node)) return inlineFormula(node)
  if (isCodeBlock(node)) return codeBlock(node)
  if (!/^(P|H[1-6]|BLOCKQUOTE)$/.test(node.nodeName)) return null
  if (node.nodeName === 'P' && !node.hasAttribute('style')) {
    const before = node.previousElementSibling
    const after = node.nextElementSibling
    if (isTopLevel(node) && !after && (!before || before.localName !== 'p')) return '\n\n'
    if (!before && after && node.parentElement?.localName === 'li') return '\n\n'
  }
  return `\n\n${oneLineHtml(node)}\n\n`
}

// What a page never shows is not text of the note.
markdownConverter.remove(['script', 'style', 'template', 'noscript'])

// A "!" just before a link (a note link too) would turn the link into an image.
const BANG = 'x-escaped-bang'
markdownConverter.addRule('escapedBang', {
  filter: (node) => node.nodeName === BANG.toUpperCase(),
  replacement: () => '\\!',
})

function escapeBangsBeforeLinks(root: Element): void {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  const found: Text[] = []
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const next = n.nextSibling
    if (n.nodeValue?.endsWith('!') && next?.nodeName === 'A') found.push(n as Text)
  }
  for (const text of found) {
    text.nodeValue = text.nodeValue!.slice(0, -1)
    const bang = root.ownerDocument.createElement(BANG)
    bang.textContent = '!'
    text.after(bang)
  }
}

/** Markdown for a fragment of note content. */
export function contentToMarkdown(html: string): string {
  const root = parseInertHtml(html).body
  escapeBangsBeforeLinks(root)
  holdSpacesInsideMarks(root)
  // An empty formula is still there: turndown would take it for nothing and
  // drop the space before it. Its text is never read back.
  for (const formula of Array.from(root.querySelectorAll('span[data-math-inline]'))) {
    if ((formula.textContent ?? '').trim() === '') formula.textContent = '\u200b'
  }
  // Text left at the start by something removed (a script) is no indent.
  return markdownConverter
    .turndown(root)
    .replace(/^[ \t]+/, '')
    .replace(new RegExp(EDGE_SPACE, 'g'), ' ')
}
