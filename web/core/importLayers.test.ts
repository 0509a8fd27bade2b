// The desktop modules are layered: auth store, API client, data stores,
// router and pages. A module that imports one above it makes a circle, and
// then which of them is half-loaded at start-up depends on who came first.
import { existsSync, readFileSync } from 'node:fs'
import { dirname, join, relative, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..')

function resolveImport(from: string, spec: string): string | null {
  const base = spec.startsWith('@/') ? join(webRoot, spec.slice(2)) : spec.startsWith('.') ? resolve(dirname(from), spec) : null
  if (!base) return null
  for (const candidate of [base, `${base}.ts`, join(base, 'index.ts')]) {
    if (existsSync(candidate) && /\.(ts|vue)$/.test(candidate)) return candidate
  }
  return null
}

function importsOf(file: string): string[] {
  const text = readFileSync(file, 'utf8')
  const specs = [...text.matchAll(/^\s*(?:import|export)\b[^'"]*?['"]([^'"]+)['"]/gm)].map((m) => m[1])
  return specs.map((s) => resolveImport(file, s)).filter((f): f is string => f !== null && !f.endsWith('.test.ts'))
}

/** Every import circle reachable from `entry`, each as a list of web-relative paths. */
function circlesFrom(entry: string): string[][] {
  const circles: string[][] = []
  const done = new Set<string>()
  const path: string[] = []
  const visit = (file: string) => {
    const at = path.indexOf(file)
    if (at >= 0) {
      circles.push(path.slice(at).map((f) => relative(webRoot, f)))
      return
    }
    if (done.has(file)) return
    path.push(file)
    for (const next of importsOf(file)) visit(next)
    path.pop()
    done.add(file)
  }
  visit(entry)
  return circles
}

it('the desktop modules and the router import nothing that imports them back', () => {
  const layered = (f: string) => f.startsWith('core/desktop/') || f === 'core/router.ts'
  const circles = circlesFrom(join(webRoot, 'main.ts')).filter((c) => c.some(layered))
  expect(circles).toEqual([])
})
