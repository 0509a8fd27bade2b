import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'

// End-to-end tests in Chromium against the fixture notes server, and the
// fixture server's own tests. They use dist/ as built; they build nothing.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('../..', import.meta.url)),
    include: ['tests/browser/**/*.test.ts', 'tests/fixture-server/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['tests/browser/globalSetup.ts'],
    // Generous: on a machine shared with other builds one test has taken
    // over a minute. Tests wait on conditions, so this only bounds a hang.
    testTimeout: 180_000,
    hookTimeout: 120_000,
    // Each file starts its own Chromium; two cores run two comfortably.
    maxWorkers: 2,
  },
})
