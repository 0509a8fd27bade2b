import { Marked, type Token, type Tokens } from 'marked'
import { sanitizeNoteHtml } from '@/shared/noteHtml'
import { fencedBlockHtml, noteLinkOpenTag, noteLinkTarget } from './keptMarkup'
import { NOTE_LINK_SIGN } from './noteLinkMarkup'
import { escapeHtml } from '@/shared/escapeHtml'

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
    // An empty task is written with an empty paragraph as its text ("- [ ] <p></p>"):
    // that is the item's paragraph, not HTML inside one.
    if (inline.map((t) => t.raw).join('').trim() === '<p></p>') {
      rest[0] = { type: 'html', block: true, pre: false, raw: '<p></p>', text: '<p></p>' } as Token
      return rest
    }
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
    // An image is a block of its own in a note: a paragraph holding only an
    // image would come back as the image between two empty paragraphs.
    paragraph(token: Tokens.Paragraph): string | false {
      const meaningful = token.tokens.filter((t) => !(t.type === 'text' && t.raw.trim() === ''))
      if (meaningful.length !== 1 || meaningful[0].type !== 'image') return false
      return `${this.parser.parseInline(meaningful)}\n`
    },
    // Formulas and diagrams come back as the editor's own blocks.
    code(token: Tokens.Code): string {
      return fencedBlockHtml((token.lang ?? '').trim(), token.text)
    },
    // "[[Title]](/notes/id)" is a note link. Addresses stay as written:
    // encoding them would change a link the user never touched.
    link(token: Tokens.Link): string {
      const id = noteLinkTarget(token.href, token.raw)
      const text = this.parser.parseInline(token.tokens)
      if (id !== null) return `${noteLinkOpenTag(id)}${NOTE_LINK_SIGN} ${text.replace(/^\[|\]$/g, '')}</a>`
      return `<a href="${escapeHtml(token.href)}"${token.title ? ` title="${escapeHtml(token.title)}"` : ''}>${text}</a>`
    },
    image(token: Tokens.Image): string {
      const alt = token.tokens ? this.parser.parseInline(token.tokens, this.parser.textRenderer) : token.text
      return `<img src="${escapeHtml(token.href)}" alt="${escapeHtml(alt)}"${token.title ? ` title="${escapeHtml(token.title)}"` : ''}>`
    },
  },
})

/** Note content for a Markdown text; raw HTML in it passes only the note allow list. */
export function markdownToContent(markdown: string): string {
  return sanitizeNoteHtml(markdownRenderer.parse(markdown, { async: false }))
}
