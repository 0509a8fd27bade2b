// The web view loads only the woff2 form of a font; the older forms that icon
// and formula fonts list beside it (eot, svg, ttf, woff) would be copied into
// the build and embedded in the executable for nothing. This PostCSS plugin
// keeps, in every @font-face, only the sources that are woff2, so the bundler
// never sees the others. A face without any woff2 source is left as it is.
import type { AtRule, Declaration, PluginCreator } from 'postcss'

/** Splits a `src` value at its top-level commas (commas inside url() or format() stay). */
export function splitSources(value: string): string[] {
  const parts: string[] = []
  let depth = 0
  let quote = ''
  let start = 0
  for (let i = 0; i < value.length; i++) {
    const c = value[i]
    if (quote) {
      if (c === '\\') i++
      else if (c === quote) quote = ''
    } else if (c === '"' || c === "'") quote = c
    else if (c === '(') depth++
    else if (c === ')') depth = Math.max(0, depth - 1)
    else if (c === ',' && depth === 0) {
      parts.push(value.slice(start, i).trim())
      start = i + 1
    }
  }
  parts.push(value.slice(start).trim())
  return parts.filter((p) => p !== '')
}

export function isWoff2Source(source: string): boolean {
  return /format\(\s*["']?woff2["']?\s*\)/i.test(source) || /url\(\s*["']?[^"')]*\.woff2(?:[?#][^"')]*)?["']?\s*\)/i.test(source)
}

function keepWoff2(face: AtRule): void {
  const srcs: Declaration[] = []
  face.walkDecls('src', (decl) => void srcs.push(decl))
  const kept = srcs.map((decl) => splitSources(decl.value).filter(isWoff2Source))
  if (!kept.some((list) => list.length > 0)) return
  srcs.forEach((decl, i) => {
    if (kept[i].length === 0) decl.remove()
    else decl.value = kept[i].join(', ')
  })
}

export const woff2Only: PluginCreator<void> = () => ({
  postcssPlugin: 'quorin-woff2-only',
  AtRule: { 'font-face': keepWoff2 },
})
woff2Only.postcss = true
