import { shallowRef } from 'vue'
import type katexType from 'katex'
import { escapeHtml } from '@/shared/escapeHtml'

type Katex = typeof katexType

const EMPTY_INLINE = '<span style="opacity:0.3;font-style:italic">f(x)</span>'

// Reactive, so that views whose output is computed from renderMath render
// again once the library has arrived.
const katex = shallowRef<Katex | null>(null)
let loading: Promise<Katex> | null = null

/**
 * The formula library, fetched as its own chunk on the first formula rather
 * than with every note. A failed fetch is forgotten so the next formula tries
 * again.
 */
export function loadKatex(): Promise<Katex> {
  if (!loading) {
    loading = import('./katexRuntime')
      .then(({ default: lib }) => {
        katex.value = lib
        return lib
      })
      .catch((e: unknown) => {
        loading = null
        throw e
      })
  }
  return loading
}

/** Whether formulas render now rather than showing their source. */
export function mathReady(): boolean {
  return katex.value !== null
}

/**
 * HTML of a formula. KaTeX reports syntax errors inside its own output when
 * `throwOnError` is off; anything it still throws shows the source as text.
 * Until the library has loaded the source shows as text too, and the fetch
 * starts; `whenMathReady` tells the caller when to render again.
 */
export function renderMath(source: string, displayMode: boolean): string {
  if (!source.trim()) return displayMode ? '' : EMPTY_INLINE
  const lib = katex.value
  if (!lib) {
    void loadKatex().catch(() => undefined)
    const kind = displayMode ? 'math-pending math-pending--display' : 'math-pending'
    return `<span class="${kind}">${escapeHtml(source)}</span>`
  }
  try {
    return lib.renderToString(source, { throwOnError: false, displayMode })
  } catch {
    return `<span class="math-error">${escapeHtml(source)}</span>`
  }
}

/**
 * Calls `render` once the library is there, if it was not when the view
 * first rendered; a failed fetch leaves the source text in place.
 */
export function whenMathReady(render: () => void): void {
  if (katex.value) return
  loadKatex().then(render, () => undefined)
}
