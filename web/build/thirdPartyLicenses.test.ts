// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, describe, expect, it } from 'vitest'
import { collectNativeLibraries, collectPackages, packageDirOf, renderLicences } from './thirdPartyLicenses'

const root = mkdtempSync(join(tmpdir(), 'licences-'))
afterAll(() => rmSync(root, { recursive: true, force: true }))

function addPackage(dir: string, manifest: object, files: Record<string, string> = {}) {
  mkdirSync(join(dir, 'dist'), { recursive: true })
  writeFileSync(join(dir, 'package.json'), JSON.stringify(manifest))
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text)
}

const nm = join(root, 'node_modules')
addPackage(join(nm, 'plain'), { name: 'plain', version: '1.2.3', license: 'MIT' }, { LICENSE: 'MIT text\n', 'README.md': 'no' })
addPackage(join(nm, '@scope/pkg'), { name: '@scope/pkg', version: '2.0.0', license: { type: 'ISC' } }, { 'LICENCE.txt': 'ISC text' })
addPackage(join(nm, 'plain/node_modules/nested'), { name: 'nested', version: '0.1.0', licenses: [{ type: 'MIT' }, 'Apache-2.0'] })

describe('packages shipped in the bundle', () => {
  it('finds each module’s package, scoped and nested ones included, ignoring the project’s own files', () => {
    expect(packageDirOf(`${nm}/plain/dist/index.js?v=1`)).toBe(`${nm}/plain`)
    expect(packageDirOf(`\0${nm}/@scope/pkg/dist/a.js`)).toBe(`${nm}/@scope/pkg`)
    expect(packageDirOf(`${nm}/plain/node_modules/nested/dist/x.js`)).toBe(`${nm}/plain/node_modules/nested`)
    expect(packageDirOf(`${root}/web/main.ts`)).toBeNull()
  })

  it('lists each package once with its licence and licence files', () => {
    const packages = collectPackages([
      `${nm}/plain/dist/a.js`,
      `${nm}/plain/dist/b.js`,
      `${nm}/@scope/pkg/dist/a.js`,
      `${nm}/plain/node_modules/nested/dist/x.js`,
      `${root}/web/main.ts`,
    ])
    expect(packages).toEqual([
      { name: '@scope/pkg', version: '2.0.0', license: 'ISC', texts: ['ISC text'] },
      { name: 'nested', version: '0.1.0', license: 'MIT OR Apache-2.0', texts: [] },
      { name: 'plain', version: '1.2.3', license: 'MIT', texts: ['MIT text'] },
    ])
  })
})

describe('the licence document', () => {
  it('adds the linked system libraries with their copyright files, and says when one is missing', () => {
    const docs = join(root, 'doc')
    mkdirSync(join(docs, 'libfoo1'), { recursive: true })
    writeFileSync(join(docs, 'libfoo1', 'copyright'), 'Copyright foo\n')
    const list = join(root, 'linked.txt')
    // The third column (the package to build against) is not the library's.
    writeFileSync(list, '# module  package  build package\nfoo-1.0   libfoo1  libfoo-dev\n\nbar-2     libbar2  libbar-dev\n')
    const libraries = collectNativeLibraries(list, docs)
    expect(libraries).toEqual([
      { module: 'foo-1.0', debianPackage: 'libfoo1', copyright: 'Copyright foo' },
      { module: 'bar-2', debianPackage: 'libbar2', copyright: null },
    ])

    const text = renderLicences([{ name: 'plain', version: '1.2.3', license: 'MIT', texts: ['has ``` inside'] }], libraries)
    expect(text).toContain('### plain 1.2.3\n\nLicence: MIT\n\n````text\nhas ``` inside\n````')
    expect(text).toContain('### libfoo1 (foo-1.0)\n\n```text\nCopyright foo\n```')
    expect(text).toContain('### libbar2 (bar-2)\n\nThe copyright file of this Debian package was not found')
  })
})
