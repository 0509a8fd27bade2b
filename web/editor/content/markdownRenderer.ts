import { Marked, type Token, type Tokens } from 'marked'
import { sanitizeNoteHtml } from '@/shared/noteHtml'

// Markdown to note content. A dedicated instance, so that other users of
// marked (the assistant's answers, for one) keep its stock rendering.
export const markdownRenderer = new Marked()

// marked puts a task item's check box first in the item, or first in its
// first paragraph when the list is loose; the content keeps the state on
// the item and draws its own box.
function withoutCheckbox(tokens: Token[]): Token[] {
  const rest = tokens.filter((t) => t.type !== 'checkbox')
  const first = rest[0]
  if (first && (first.type === 'paragraph' || first.type === 'text') && 'tokens' in first && first.tokens) {
    const inline = first.tokens.filter((t) => t.type !== 'checkbox')
    if (inline.length === 0 && first.tokens.length > 0) return rest.slice(1)
    rest[0] = { ...first, tokens: inline } as Token
  }
  return rest
}

markdownRenderer.use({
  renderer: {
    listitem(item: Tokens.ListItem): string {
      if (!item.task) return `<li>${this.parser.parse(item.tokens)}</li>\n`
      const checked = item.checked === true
      const box = `<input type="checkbox"${checked ? ' checked' : ''}>`
      return (
        `<li data-type="taskItem" data-checked="${checked}">` +
        `<label>${box}</label><div>${this.parser.parse(withoutCheckbox(item.tokens))}</div></li>\n`
      )
    },
    list(token: Tokens.List): string {
      let open: string
      if (token.ordered) {
        open = token.start !== '' && token.start !== 1 ? `<ol start="${token.start}">` : '<ol>'
      } else {
        open = token.items.some((i) => i.task) ? '<ul data-type="taskList">' : '<ul>'
      }
      const close = token.ordered ? '</ol>' : '</ul>'
      return `${open}\n${token.items.map((i) => this.listitem(i)).join('')}${close}\n`
    },
  },
})

/** Note content for a Markdown text; raw HTML in it passes only the note allow list. */
export function markdownToContent(markdown: string): string {
  return sanitizeNoteHtml(markdownRenderer.parse(markdown, { async: false }))
}
