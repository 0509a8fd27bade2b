// The desktop modules are layered: auth store, API client, data stores,
// routes and pages. A module that imports one above it makes a circle, and
// then which of them is half-loaded at start-up depends on who came first.
import { existsSync, readdirSync, readFileSync } from 'node:fs'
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

it('the desktop modules, the client, the JSON readers and the routes import nothing that imports them back', () => {
  const layered = (f: string) => ['core/desktop/', 'core/json/', 'core/client/', 'app/'].some((folder) => f.startsWith(folder))
  const circles = circlesFrom(join(webRoot, 'main.ts')).filter((c) => c.some(layered))
  expect(circles).toEqual([])
})

// Which folders a folder may import. The features are rooms of their own:
// each builds on core, data and the shared helpers, never on another
// feature, so that a change inside one cannot break another and none is
// half-loaded when another starts. The application's entry and app/ wire
// everything together and may import anything.
//
// Inside the editor, the extensions and the content rules sit below the
// data layer: the page hands them the server and the stores, so that an
// editor can be built (in a test, in another window) without either.
const features = ['login', 'workspace', 'editor', 'assistant', 'settings', 'quickNote']
const editorRooms = ['editor/extensions', 'editor/content']
const allowed: Record<string, string[]> = {
  core: ['core', 'shared'],
  data: ['data', 'core', 'shared'],
  shared: ['shared'],
  build: ['build'],
  ...Object.fromEntries(features.map((f) => [f, [f, 'core', 'data', 'shared']])),
  editor: ['editor', ...editorRooms, 'core', 'data', 'shared'],
  'editor/extensions': ['editor/extensions', 'editor/content', 'shared'],
  'editor/content': ['editor/content', 'shared'],
}

/** The folder whose rule a file follows: a top folder of web/, or one of the editor's inner rooms. */
function folderOf(file: string): string {
  const path = relative(webRoot, file)
  const room = editorRooms.find((r) => path.startsWith(`${r}/`))
  if (room) return room
  return path.includes('/') ? path.slice(0, path.indexOf('/')) : ''
}

/** Static and lazy imports alike: a page loaded later still ties the two folders. */
function allImportsOf(file: string): string[] {
  const text = readFileSync(file, 'utf8')
  const specs = [
    ...text.matchAll(/^\s*(?:import|export)\b[^'"]*?['"]([^'"]+)['"]/gm),
    ...text.matchAll(/\bimport\(\s*['"]([^'"]+)['"]\s*\)/g),
  ].map((m) => m[1])
  return specs.map((s) => resolveImport(file, s)).filter((f): f is string => f !== null)
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name)
    if (e.isDirectory()) return sourceFiles(path)
    return /\.(ts|vue)$/.test(e.name) && !e.name.endsWith('.test.ts') ? [path] : []
  })
}

function edgesAcrossFolders(): string[] {
  const edges = new Set<string>()
  for (const file of sourceFiles(webRoot)) {
    const rule = allowed[folderOf(file)]
    if (!rule) continue
    for (const target of allImportsOf(file)) {
      if (!rule.includes(folderOf(target))) edges.add(`${relative(webRoot, file)} -> ${relative(webRoot, target)}`)
    }
  }
  return [...edges].sort()
}

it('core imports no feature, data only core, a feature no other feature, and the editor extensions neither data nor core', () => {
  expect(edgesAcrossFolders()).toEqual([])
})
