// The theme carries Aura's tokens for every UI-library component the client
// draws, including those drawn inside them, and is otherwise Aura with the
// brand's colours.
import { readdirSync, readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { definePreset } from '@primeuix/themes'
import Aura from '@primeuix/themes/aura'
import { describe, expect, it } from 'vitest'
import { brandColours, brandPreset } from './themePreset'

const webRoot = join(dirname(fileURLToPath(import.meta.url)), '..')
const require = createRequire(import.meta.url)
const LIBRARY_IMPORT = /(?:from\s+|import\s*\(\s*)['"]primevue\/([a-z]+)['"]/g

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name)
    if (e.isDirectory()) return e.name === 'node_modules' ? [] : sources(path)
    return /\.(ts|vue)$/.test(e.name) && !/\.test\.ts$/.test(e.name) ? [path] : []
  })
}

const importedNames = (text: string) => [...text.matchAll(LIBRARY_IMPORT)].map((m) => m[1])

/** The library's modules the client imports, and every one they import in turn. */
function libraryModulesInUse(): Set<string> {
  const seen = new Set<string>()
  const queue = sources(webRoot).flatMap((path) => importedNames(readFileSync(path, 'utf8')))
  while (queue.length > 0) {
    const name = queue.pop()!
    if (seen.has(name)) continue
    seen.add(name)
    queue.push(...importedNames(readFileSync(require.resolve(`primevue/${name}`), 'utf8')))
  }
  return seen
}

describe('the UI theme', () => {
  const aura = Aura as unknown as { components: Record<string, unknown> }
  const ours = brandPreset as unknown as { components: Record<string, unknown> }

  it("has Aura's tokens for every component the client draws, inner ones included", () => {
    const inUse = libraryModulesInUse()
    expect(inUse).toContain('dialog')
    expect(inUse).toContain('button') // drawn inside the dialogs
    const themed = [...inUse].filter((name) => name in aura.components).sort()
    expect(Object.keys(ours.components).sort()).toEqual(themed)
    for (const name of themed) expect(ours.components[name], name).toEqual(aura.components[name])
  })

  it("is otherwise Aura with the brand's colours", () => {
    const { components: _ours, ...rest } = brandPreset as unknown as Record<string, unknown>
    const { components: _whole, ...whole } = definePreset(Aura, brandColours) as unknown as Record<string, unknown>
    expect(rest).toEqual(whole)
  })
})
