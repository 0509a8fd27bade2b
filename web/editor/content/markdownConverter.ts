import TurndownService from 'turndown'
import { cellText, escapeMoreText, headingText, linkDestination, linkTitle } from './markdownEscapes'
import { isNoteLink, noteLinkLabel } from './noteLinkMarkup'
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
  // An empty list item still counts: dropping it would renumber the list.
  blankReplacement: (_content, node) => {
    if (node.nodeName === 'LI') return `\u0000${itemMarker(node as unknown as Element)}\n`
    return (node as unknown as { isBlock?: boolean }).isBlock ? '\n\n' : ''
  },
})

const turndownEscape = markdownConverter.escape.bind(markdownConverter)
markdownConverter.escape = (text: string) => escapeMoreText(turndownEscape(text))

markdownConverter.addRule('noteLink', {
  filter: (node) => isNoteLink(node),
  replacement: (_content, node) => `[[${noteLinkLabel(node.textContent ?? '')}]]`,
})

function isCell(el: Element): boolean {
  return el.localName === 'th' || el.localName === 'td'
}

const BLOCKS = new Set(['P', 'DIV', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'LI', 'PRE', 'BLOCKQUOTE', 'UL', 'OL', 'BR'])

/** A cell's text, its paragraphs and line breaks kept apart by a space. */
function cellPlainText(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return node.nodeValue ?? ''
  const inner = Array.from(node.childNodes, cellPlainText).join('')
  return BLOCKS.has(node.nodeName) ? ` ${inner} ` : inner
}

function pipeRow(cells: string[]): string {
  return `| ${cells.join(' | ')} |`
}

markdownConverter.addRule('table', {
  filter: 'table',
  replacement: (_content, node) => {
    const rows = Array.from((node as Element).querySelectorAll('tr'), (tr) => Array.from(tr.children).filter(isCell)).filter(
      (cells) => cells.length > 0,
    )
    if (rows.length === 0) return ''
    // A pipe table needs exactly one separator: after the first header row,
    // or after the first row when there is no header.
    let headerAt = rows.findIndex((cells) => cells.some((c) => c.localName === 'th'))
    if (headerAt < 0) headerAt = 0
    const lines: string[] = []
    rows.forEach((cells, i) => {
      lines.push(pipeRow(cells.map((c) => cellText(markdownConverter.escape(cellPlainText(c))))))
      if (i === headerAt) lines.push(pipeRow(cells.map(() => '---')))
    })
    return `\n\n${lines.join('\n')}\n\n`
  },
})

// ----- lists

const LIST_MARKER_START = /^(?:[-*+]|\d{1,9}[.)])(?: |$)/

/** Two lists in a row must not run together into one: the second takes the other marker. */
function followsSameList(list: Element): boolean {
  const before = list.previousElementSibling
  return before?.localName === list.localName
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

function writeItem(prefix: string, body: string): string {
  const indent = ' '.repeat(prefix.length + 1)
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
    return `\u0000${writeItem(`${itemMarker(el)} ${box}`, itemBody(content))}\n`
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

markdownConverter.addRule('fencedCodeBlock', {
  filter: (node) => node.nodeName === 'PRE' && node.firstChild?.nodeName === 'CODE',
  replacement: (_content, node) => {
    const code = node.firstChild as Element
    const language = /language-(\S+)/.exec(code.getAttribute('class') ?? '')?.[1] ?? ''
    let text = code.textContent ?? ''
    const longest = Math.max(2, ...(text.match(/^`{3,}/gm) ?? []).map((f) => f.length))
    const fence = '`'.repeat(longest + 1)
    text = text.replace(/\n$/, '')
    // The renderer drops one blank line at the end of code inside a list item.
    if (node.parentElement?.closest('li') && text.endsWith('\n')) text += '\n'
    return `\n\n${fence}${language}\n${text}\n${fence}\n\n`
  },
})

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

// What a page never shows is not text of the note.
markdownConverter.remove(['script', 'style', 'template', 'noscript'])

// A "!" just before a link would turn the link into an image.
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
    if (n.nodeValue?.endsWith('!') && next?.nodeName === 'A' && !isNoteLink(next as Element)) found.push(n as Text)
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
  // Text left at the start by something removed (a script) is no indent.
  return markdownConverter.turndown(root).replace(/^[ \t]+/, '')
}
