// Builds the store driver page into a folder of its own (never into dist/),
// with the same alias and build-time settings as the web build.
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath, URL } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { build } from 'vite'

const here = fileURLToPath(new URL('.', import.meta.url))
const webRoot = fileURLToPath(new URL('../../../web', import.meta.url))

/** Builds the page; resolves with the folder that holds it. */
export async function buildStoreDriver() {
  const outDir = mkdtempSync(join(tmpdir(), 'quorin-store-driver-'))
  await build({
    configFile: false,
    root: here,
    base: '/',
    logLevel: 'warn',
    plugins: [vue()],
    resolve: { alias: { '@': webRoot } },
    define: {
      __DEFAULT_SERVER_ORIGIN__: JSON.stringify('http://localhost:8081'),
      __HOSTED_MCP_ORIGIN__: JSON.stringify('https://mcp.quorin.app'),
    },
    build: { outDir, emptyOutDir: true },
  })
  return outDir
}
