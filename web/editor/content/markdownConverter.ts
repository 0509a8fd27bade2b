import TurndownService from 'turndown'
import { isNoteLink, noteLinkLabel } from './noteLinkMarkup'

// Note content to Markdown (source view and Markdown export). Added rules are
// tried before turndown's own, which would otherwise flatten tables and task
// lists into loose text.
export const markdownConverter = new TurndownService({
  headingStyle: 'atx',
  codeBlockStyle: 'fenced',
  bulletListMarker: '-',
})

markdownConverter.addRule('noteLink', {
  filter: (node) => isNoteLink(node),
  replacement: (_content, node) => `[[${noteLinkLabel(node.textContent ?? '')}]]`,
})

function isCell(el: Element): boolean {
  return el.localName === 'th' || el.localName === 'td'
}

function pipeRow(cells: string[]): string {
  return `| ${cells.join(' | ')} |`
}

markdownConverter.addRule('table', {
  filter: 'table',
  replacement: (_content, node) => {
    const rows = Array.from((node as Element).querySelectorAll('tr'), (tr) => Array.from(tr.children).filter(isCell))
    if (rows.length === 0) return ''
    // A pipe table needs exactly one separator: after the first header row,
    // or after the first row when there is no header.
    let headerAt = rows.findIndex((cells) => cells.some((c) => c.localName === 'th'))
    if (headerAt < 0) headerAt = 0
    const lines: string[] = []
    rows.forEach((cells, i) => {
      lines.push(pipeRow(cells.map((c) => (c.textContent ?? '').trim())))
      if (i === headerAt) lines.push(pipeRow(cells.map(() => '---')))
    })
    return `\n\n${lines.join('\n')}\n\n`
  },
})

markdownConverter.addRule('taskListItem', {
  filter: (node) => node.localName === 'li' && node.getAttribute('data-type') === 'taskItem',
  replacement: (content, node) => {
    const box = (node as Element).getAttribute('data-checked') === 'true' ? '[x]' : '[ ]'
    return `- ${box} ${content.trim()}\n`
  },
})

/** Markdown for a fragment of note content. */
export function contentToMarkdown(html: string): string {
  return markdownConverter.turndown(html)
}
