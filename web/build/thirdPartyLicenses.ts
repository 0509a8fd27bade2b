// Vite plugin: writes THIRD_PARTY_LICENSES.md into the build, listing the
// open-source packages that are actually shipped: the npm packages whose
// modules end up in the bundle, and the system libraries the native shell
// links (named in shell/buildInputs/linkedLibraries.txt), each with its licence
// text as the package itself carries it.

import { existsSync, readFileSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import type { Plugin } from 'vite'

export interface ShippedPackage {
  name: string
  version: string
  license: string
  texts: string[] // contents of the package's licence files
}

export interface NativeLibrary {
  module: string // pkg-config module the shell links
  debianPackage: string
  copyright: string | null // the package's Debian copyright file
}

const LICENCE_FILE = /^(licen[cs]e|copying|notice)([-._].*)?$/i

/** The folder of the npm package a module file belongs to, or null for the project's own files. */
export function packageDirOf(moduleId: string): string | null {
  const path = moduleId.replace(/^\0/, '').split('?')[0]
  const marker = '/node_modules/'
  const at = path.lastIndexOf(marker)
  if (at < 0) return null
  const rest = path.slice(at + marker.length).split('/')
  const nameParts = rest[0].startsWith('@') ? rest.slice(0, 2) : rest.slice(0, 1)
  if (nameParts.some((p) => !p)) return null
  return path.slice(0, at + marker.length) + nameParts.join('/')
}

function licenceOf(manifest: Record<string, unknown>): string {
  const { license, licenses } = manifest as { license?: unknown; licenses?: unknown }
  if (typeof license === 'string') return license
  if (license && typeof license === 'object' && 'type' in license) return String((license as { type: unknown }).type)
  if (Array.isArray(licenses)) {
    return licenses.map((l) => (typeof l === 'string' ? l : String((l as { type?: unknown }).type))).join(' OR ')
  }
  return 'UNKNOWN'
}

/** The shipped npm packages of these modules, one entry per package and version, sorted by name. */
export function collectPackages(moduleIds: Iterable<string>): ShippedPackage[] {
  const dirs = new Set<string>()
  for (const id of moduleIds) {
    const dir = packageDirOf(id)
    if (dir) dirs.add(dir)
  }
  const byKey = new Map<string, ShippedPackage>()
  for (const dir of dirs) {
    const manifestPath = join(dir, 'package.json')
    if (!existsSync(manifestPath)) continue
    const manifest = JSON.parse(readFileSync(manifestPath, 'utf8')) as Record<string, unknown>
    const name = String(manifest.name ?? dir.split('/node_modules/').pop())
    const version = String(manifest.version ?? '')
    const texts = readdirSync(dir)
      .filter((f) => LICENCE_FILE.test(f))
      .sort()
      .map((f) => readFileSync(join(dir, f), 'utf8').trim())
    byKey.set(`${name}@${version}`, { name, version, license: licenceOf(manifest), texts })
  }
  return [...byKey.values()].sort((a, b) => a.name.localeCompare(b.name) || a.version.localeCompare(b.version))
}

/** The libraries listed in the shell's linked-library file, with their Debian copyright files. */
export function collectNativeLibraries(listFile: string, docRoot = '/usr/share/doc'): NativeLibrary[] {
  return readFileSync(listFile, 'utf8')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#'))
    .map((line) => {
      const [module, debianPackage] = line.split(/\s+/)
      const file = join(docRoot, debianPackage, 'copyright')
      return { module, debianPackage, copyright: existsSync(file) ? readFileSync(file, 'utf8').trim() : null }
    })
}

// A fence longer than any run of backticks inside the text.
function fenced(text: string): string {
  const longest = Math.max(0, ...[...text.matchAll(/`+/g)].map((m) => m[0].length))
  const fence = '`'.repeat(Math.max(3, longest + 1))
  return `${fence}text\n${text}\n${fence}`
}

export function renderLicences(packages: ShippedPackage[], libraries: NativeLibrary[]): string {
  const out = [
    '# Third-party licences',
    '',
    'Quorin is built with the following open-source software.',
    '',
    '## Web interface',
    '',
  ]
  if (packages.length === 0) out.push('No npm package is shipped.', '')
  for (const p of packages) {
    out.push(`### ${p.name} ${p.version}`, '', `Licence: ${p.license}`, '')
    if (p.texts.length === 0) out.push('The package carries no licence file of its own.', '')
    for (const text of p.texts) out.push(fenced(text), '')
  }
  out.push('## Native shell libraries', '')
  for (const lib of libraries) {
    out.push(`### ${lib.debianPackage} (${lib.module})`, '')
    out.push(lib.copyright ? fenced(lib.copyright) : 'The copyright file of this Debian package was not found on the build machine.', '')
  }
  return out.join('\n')
}

export function thirdPartyLicenses(options: { nativeLibraryList: string }): Plugin {
  return {
    name: 'quorin-third-party-licenses',
    apply: 'build',
    generateBundle(_output, bundle) {
      // The chunks' modules, and the modules the bundle was built from: a
      // package that only re-exports another (vue) has no code of its own in
      // a chunk but is shipped all the same.
      const moduleIds = new Set<string>(this.getModuleIds())
      for (const item of Object.values(bundle)) {
        if (item.type === 'chunk') item.moduleIds.forEach((id) => moduleIds.add(id))
      }
      this.emitFile({
        type: 'asset',
        fileName: 'THIRD_PARTY_LICENSES.md',
        source: renderLicences(collectPackages(moduleIds), collectNativeLibraries(options.nativeLibraryList)),
      })
    },
  }
}
