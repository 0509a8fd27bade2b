import type { Mermaid } from 'mermaid'

let loading: Promise<Mermaid> | null = null

/**
 * The diagram library, fetched as its own chunk on the first diagram and
 * shared by every view. A failed fetch is forgotten so the next render tries
 * again.
 */
export function loadMermaid(): Promise<Mermaid> {
  if (!loading) {
    loading = import('mermaid')
      .then(({ default: mermaid }) => {
        // Left at the default security level ("strict"): diagram labels
        // cannot carry script or HTML.
        mermaid.initialize({ startOnLoad: false, theme: 'dark', suppressErrorRendering: true })
        return mermaid
      })
      .catch((e: unknown) => {
        loading = null
        throw e
      })
  }
  return loading
}

/** A fresh element id for one render, so overlapping renders do not collide. */
export function diagramElementId(): string {
  return `mermaid-${Date.now()}-${Math.random().toString(36).slice(2, 7)}`
}

export interface DiagramResult {
  svg: string
  error: string
}

export async function renderDiagram(source: string): Promise<DiagramResult> {
  const text = source.trim()
  if (!text) return { svg: '', error: '' }
  try {
    const mermaid = await loadMermaid()
    const { svg } = await mermaid.render(diagramElementId(), text)
    return { svg, error: '' }
  } catch (e) {
    const message = e instanceof Error ? e.message : typeof e === 'string' ? e : ''
    return { svg: '', error: message || 'Invalid mermaid syntax' }
  }
}
