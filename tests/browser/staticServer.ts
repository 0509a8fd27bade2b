// Serves the web build from dist/ the way the shell's asset service does:
// the path, then the path with ".html", then with "/index.html", then the
// start page, so that a reload of any in-app route keeps working.
import { readFile, stat } from 'node:fs/promises'
import http from 'node:http'
import type { AddressInfo } from 'node:net'
import { extname, join, normalize } from 'node:path'

const TYPES: Record<string, string> = {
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

async function isFile(path: string): Promise<boolean> {
  try {
    return (await stat(path)).isFile()
  } catch {
    return false
  }
}

export interface StaticServer {
  origin: string
  close(): Promise<void>
}

export async function startStaticServer(root: string): Promise<StaticServer> {
  const server = http.createServer(async (req, res) => {
    let path = decodeURIComponent(new URL(req.url ?? '/', 'http://static.invalid').pathname).replace(/\/+$/, '')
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
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as AddressInfo
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => resolve())
        server.closeAllConnections()
      }),
  }
}
