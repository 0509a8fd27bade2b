// The editor reaches the server, the stores and the routes only through the
// hooks its page hands in: an import of them here would tie every page that
// holds an editor to the main window's client and store.
import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'

const here = dirname(fileURLToPath(import.meta.url))

it('the editor component and its composables import nothing from core, data or workspace', () => {
  const composables = readdirSync(join(here, 'composables'))
    .filter((f) => /\.(ts|vue)$/.test(f) && !f.endsWith('.test.ts'))
    .map((f) => `composables/${f}`)
  const reaching = ['TiptapEditor.vue', ...composables].flatMap((file) =>
    [...readFileSync(join(here, file), 'utf8').matchAll(/^\s*(?:import|export)\b[^'"]*?['"](@\/(?:core|data|workspace)\/[^'"]+)['"]/gm)].map((m) => `${file}: ${m[1]}`),
  )
  expect(reaching).toEqual([])
})
