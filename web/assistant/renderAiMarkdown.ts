// Answers and closing texts of the assistant are Markdown written by a
// model that has read the user's notes, so they are treated as untrusted:
// only web and mail links become anchors, images never load, and raw HTML
// shows as text.
import { Marked, type Tokens } from 'marked'
import { escapeHtml } from '@/shared/escapeHtml'

const SAFE_TARGET = /^(https?:|mailto:)/i

const escapeAngles = (text: string) => text.replace(/</g, '&lt;').replace(/>/g, '&gt;')

const aiMarked = new Marked({
  gfm: true,
  breaks: true,
  async: false,
  renderer: {
    link(token: Tokens.Link): string {
      const content = this.parser.parseInline(token.tokens)
      const target = token.href.trim()
      if (!SAFE_TARGET.test(target)) return content
      const title = token.title ? ` title="${escapeHtml(token.title)}"` : ''
      return `<a href="${escapeHtml(target)}"${title} target="_blank" rel="noopener noreferrer nofollow">${content}</a>`
    },
    image(token: Tokens.Image): string {
      return escapeAngles(token.text)
    },
    html(token: Tokens.HTML | Tokens.Tag): string {
      return escapeAngles(token.text)
    },
  },
})

export function renderAiMarkdown(text: string | null | undefined): string {
  if (!text) return ''
  return aiMarked.parse(text, { async: false })
}
