// The Markdown forms of what the editor holds beyond Markdown, shared by the
// way there (content to Markdown) and the way back (Markdown to content):
// formulas and diagrams as fenced blocks named by their kind, an inline
// formula as its own element, a note link as a link to the note's address.
import { escapeHtml } from '@/shared/escapeHtml'
import { escapeAttribute } from './rawHtml'
import { noteLinkAttributes } from './noteLinkMarkup'

export const FORMULA_FENCE = 'math'
export const DIAGRAM_FENCE = 'mermaid'

/** A fenced block; the fence is longer than any run of backticks that starts a line of the text. */
export function fencedCode(info: string, text: string): string {
  const longest = Math.max(2, ...(text.match(/^`{3,}/gm) ?? []).map((f) => f.length))
  const fence = '`'.repeat(longest + 1)
  return `\n\n${fence}${info}\n${text}\n${fence}\n\n`
}

/** Block content for a fenced block: a formula, a diagram, or code with its text exactly (no line feed added). */
export function fencedBlockHtml(info: string, text: string): string {
  if (info === FORMULA_FENCE) return `<div latex="${escapeHtml(text)}" data-math-block="" class="math-block">${escapeHtml(text)}</div>\n`
  if (info === DIAGRAM_FENCE) return `<div code="${escapeHtml(text)}" data-mermaid="" class="mermaid-block">${escapeHtml(text)}</div>\n`
  const language = /^\S*/.exec(info)?.[0] ?? ''
  return `<pre><code${language ? ` class="language-${escapeHtml(language)}"` : ''}>${escapeHtml(text)}</code></pre>\n`
}

/**
 * An inline formula as raw HTML. Its text repeats the source for readers that
 * do not know the element; the characters Markdown would act on there are
 * written as references so that such a reader shows the source as it is.
 */
export function inlineFormulaHtml(source: string): string {
  const text = source.replace(/[\\`*_[\]<>&~|!$#\n]/g, (c) => `&#${c.charCodeAt(0)};`)
  return `<span latex="${escapeAttribute(source)}" data-math-inline="" class="math-inline">${text}</span>`
}

const NOTE_PATH = '/notes/'

export function noteLinkHref(id: string): string {
  return `${NOTE_PATH}${id}`
}

/** The target note of a link written as "[[Title]](/notes/id)" (`raw`: the link as written), or null for any other link. */
export function noteLinkTarget(href: string, raw: string): string | null {
  if (!href.startsWith(NOTE_PATH) || !/^\[\[[\s\S]*\]\]\(/.test(raw)) return null
  const id = href.slice(NOTE_PATH.length)
  if (/[/?#]/.test(id)) return null
  try {
    return decodeURIComponent(id)
  } catch {
    return id
  }
}

/** The note link's opening tag, as the editor writes it. */
export function noteLinkOpenTag(id: string): string {
  const attrs = Object.entries(noteLinkAttributes(id))
    .map(([name, value]) => ` ${name}="${escapeHtml(value)}"`)
    .join('')
  return `<a${attrs}>`
}
