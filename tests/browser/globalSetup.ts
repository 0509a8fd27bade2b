import { existsSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'

// The browser layer tests the build as it is: it never builds dist/ itself.
export default function () {
  const index = fileURLToPath(new URL('../../dist/index.html', import.meta.url))
  if (!existsSync(index)) throw new Error(`No web build at ${index}: run "npm run build" first.`)
}
