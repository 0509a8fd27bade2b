// Serves the web build from dist/ the way the shell's asset service does:
// the path, then the path with ".html", then with "/index.html", then the
// start page, so that a reload of any in-app route keeps working.
import { readFile, stat } from 'node:fs/promises'
import http from 'node:http'
import { extname, join, normalize } from 'node:path'

/** @type {Record<string, string>} */
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.eot': 'application/vnd.ms-fontobject',
  '.md': 'text/html; charset=utf-8',
}

async function isFile(path) {
  try {
    return (await stat(path)).isFile()
  } catch {
    return false
  }
}

/**
 * Serves `root` on a free loopback port.
 * @param {string} root
 * @returns {Promise<{ origin: string, close(): Promise<void> }>}
 */
export async function startStaticServer(root) {
  const server = http.createServer(async (req, res) => {
    const raw = new URL(req.url ?? '/', 'http://static.invalid').pathname
    let path
    try {
      path = decodeURIComponent(raw)
    } catch {
      path = raw
    }
    path = path.replace(/\/+$/, '')
    // Never outside the build folder.
    path = normalize(path).replace(/^(\.\.[/\\])+/, '')
    const candidates = [path, `${path}.html`, `${path}/index.html`, '/index.html']
    for (const candidate of candidates) {
      const file = join(root, candidate)
      if (!file.startsWith(root) || !(await isFile(file))) continue
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
      res.end(await readFile(file))
      return
    }
    res.writeHead(500, { 'Content-Type': 'text/plain' })
    res.end('no start page')
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address())
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve())
        server.closeAllConnections()
      }),
  }
}
