import { defineConfig } from 'vitest/config'

// The real program under Xvfb: one app at a time keeps the display and the
// machine calm. Run through test.sh, which builds first and provides the
// display and the session bus.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.test.ts'],
    globalSetup: ['./keyring.ts'],
    setupFiles: ['./afterFailure.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 60_000,
  },
})
