import { existsSync, readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'
import { SHELL_COMMAND_NAMES } from './shellCommands'

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')
// Written by the shell's build from its command table (shell/config/tools/commandNames.cpp).
const namesFile = resolve(repoRoot, process.env.BUILD_DIR ?? 'build', 'shell/shell-commands.txt')

it('every command the pages call is one the shell declares', () => {
  if (!existsSync(namesFile)) {
    throw new Error(`${namesFile} is missing: build the shell first (scripts/build.sh), which writes its command names there`)
  }
  const declared = new Set(readFileSync(namesFile, 'utf8').split('\n').filter((line) => line !== ''))
  const unknown = SHELL_COMMAND_NAMES.filter((name) => !declared.has(name))
  expect(unknown, `not in the shell's command table (${namesFile})`).toEqual([])
})
