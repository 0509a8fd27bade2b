import katex from 'katex'
import 'katex/dist/katex.min.css'
import { escapeHtml } from '@/shared/escapeHtml'

const EMPTY_INLINE = '<span style="opacity:0.3;font-style:italic">f(x)</span>'

/**
 * HTML of a formula. KaTeX reports syntax errors inside its own output when
 * `throwOnError` is off; anything it still throws shows the source as text.
 */
export function renderMath(source: string, displayMode: boolean): string {
  if (!source.trim()) return displayMode ? '' : EMPTY_INLINE
  try {
    return katex.renderToString(source, { throwOnError: false, displayMode })
  } catch {
    return `<span class="math-error">${escapeHtml(source)}</span>`
  }
}
