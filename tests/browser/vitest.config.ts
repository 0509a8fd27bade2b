import { defineConfig } from 'vitest/config'

// Browser end-to-end layer: Chromium driven by playwright-core against the
// fixture notes server. Filled by the web client's tests.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.test.ts'],
    environment: 'node',
    passWithNoTests: true,
  },
})
