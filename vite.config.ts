import { existsSync, readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import type { Plugin } from 'vite'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { thirdPartyLicenses } from './web/build/thirdPartyLicenses'
import { preloadFonts } from './web/build/preloadFonts'
import { woff2Only } from './web/build/woff2Only'

const webRoot = fileURLToPath(new URL('./web', import.meta.url))

// Build settings: from the shell build's own file when scripts/build.sh
// names it (so both halves have the same values), else from the environment.
interface WebSettings {
  DEFAULT_SERVER_ORIGIN: string
  HOSTED_MCP_ORIGIN: string
}
function webSettings(): WebSettings {
  const file = process.env.QUORIN_WEB_SETTINGS
  if (file) return JSON.parse(readFileSync(file, 'utf8')) as WebSettings
  return {
    DEFAULT_SERVER_ORIGIN: process.env.QUORIN_DEFAULT_SERVER_ORIGIN || 'http://localhost:8081',
    HOSTED_MCP_ORIGIN: process.env.QUORIN_HOSTED_MCP_ORIGIN || 'https://mcp.quorin.app',
  }
}
const settings = webSettings()

/** Leaves the settings the build used in dist/, where the shell's build checks them. */
function recordWebSettings(): Plugin {
  return {
    name: 'quorin-web-settings',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'web-settings.json', source: `${JSON.stringify(settings)}\n` })
    },
  }
}

// Every HTML page at the web root is an entry of its own (the main page and
// the standalone quick-note page).
const pages = ['index.html', 'quick-note.html'].filter((p) => existsSync(`${webRoot}/${p}`))

export default defineConfig({
  root: webRoot,
  base: '/',
  publicDir: 'public',
  plugins: [
    vue(),
    recordWebSettings(),
    thirdPartyLicenses({ nativeLibraryList: fileURLToPath(new URL('./shell/buildInputs/linkedLibraries.txt', import.meta.url)) }),
    // The latin face of Inter: every text of the sign-in page.
    preloadFonts(/^inter-latin-wght-normal-/),
  ],
  css: {
    postcss: { plugins: [woff2Only()] },
  },
  resolve: {
    alias: { '@': webRoot },
  },
  define: {
    __DEFAULT_SERVER_ORIGIN__: JSON.stringify(settings.DEFAULT_SERVER_ORIGIN),
    __HOSTED_MCP_ORIGIN__: JSON.stringify(settings.HOSTED_MCP_ORIGIN),
  },
  // The development server that a development build of the shell loads its
  // pages from (scripts/dev.sh). Loopback only, and on the exact port that
  // build was configured with: the shell lets no other origin in.
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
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
    // with other builds: the long-note editor cases take 7 to 13 s at a load
    // average of 70 on 8 cores, 1 to 3 s when idle. Tests wait on conditions,
    // so this only bounds a hang.
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
})
