import { existsSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { thirdPartyLicenses } from './web/build/thirdPartyLicenses'
import { woff2Only } from './web/build/woff2Only'

const webRoot = fileURLToPath(new URL('./web', import.meta.url))

// Every HTML page at the web root is an entry of its own (the main page and
// the standalone quick-note page).
const pages = ['index.html', 'quick-note.html'].filter((p) => existsSync(`${webRoot}/${p}`))

export default defineConfig({
  root: webRoot,
  base: '/',
  publicDir: 'public',
  plugins: [
    vue(),
    thirdPartyLicenses({ nativeLibraryList: fileURLToPath(new URL('./shell/config/linkedLibraries.txt', import.meta.url)) }),
  ],
  css: {
    postcss: { plugins: [woff2Only()] },
  },
  resolve: {
    alias: { '@': webRoot },
  },
  define: {
    __DEFAULT_SERVER_ORIGIN__: JSON.stringify(process.env.QUORIN_DEFAULT_SERVER_ORIGIN || 'http://localhost:8081'),
    __HOSTED_MCP_ORIGIN__: JSON.stringify(process.env.QUORIN_HOSTED_MCP_ORIGIN || 'https://mcp.quorin.app'),
  },
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    rollupOptions: {
      input: Object.fromEntries(pages.map((p) => [p.replace(/\.html$/, ''), `${webRoot}/${p}`])),
    },
  },
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['web/**/*.test.ts'],
    environment: 'happy-dom',
    // The default 5 s is too short for a component test on a machine shared
    // with other builds; tests wait on conditions, so this only bounds a hang.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
})
