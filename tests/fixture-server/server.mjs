// Core of the fixture notes server: routing, JSON bodies, bearer
// authentication, CORS for the application's own origins, fault switches,
// a request log and persistence. Every resource group lives in its own
// module under routes/ and is picked up from there; the core names none.
//
// A route module's default export:
//   init(data)        add its collections to a fresh or loaded data set
//   seed(data, app)   put demo content into a fresh data set
//   routes(app)       register its endpoints with app.get/post/put/patch/delete
import http from 'node:http'
import { randomUUID } from 'node:crypto'
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { randomToken, signJwt, verifyJwt } from './security.mjs'

/** The origin of the application's pages inside the desktop shell. */
export const APP_ORIGIN = 'quorin://app'

const ROUTES_DIR = join(dirname(fileURLToPath(import.meta.url)), 'routes')
const MAX_BODY_BYTES = 25 * 1024 * 1024

export class HttpError extends Error {
  constructor(status, message) {
    super(message)
    this.status = status
  }
}

const REPLY = Symbol('reply')
/** A reply with its own status, headers or a raw (non-JSON) body. */
export function reply(status, body, { headers = {}, raw = false } = {}) {
  return { [REPLY]: true, status, body, headers, raw }
}
/** Returned by a handler that wrote the response itself (a stream, say). */
export const HANDLED = Symbol('handled')

const ITEMS = Symbol('items')
/**
 * A JSON array answer given as its items' texts (any iterable, read as it is
 * written). It goes out a batch at a time, waiting for the client to take
 * each one and letting other requests in between: a list of thousands of
 * long notes is hundreds of megabytes, and made and sent in one go it held
 * the event loop for seconds, so that even the health probe timed out.
 */
export function jsonArray(itemTexts) {
  return { [ITEMS]: itemTexts }
}
const BATCH_CHARS = 1024 * 1024

async function loadRouteModules() {
  const files = readdirSync(ROUTES_DIR)
    .filter((f) => f.endsWith('.mjs'))
    .sort()
  const modules = []
  for (const file of files) modules.push((await import(pathToFileURL(join(ROUTES_DIR, file)).href)).default)
  return modules
}

function compilePath(path) {
  const keys = []
  const pattern = path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/\/:(\w+)/g, (_, key) => {
    keys.push(key)
    return '/([^/]+)'
  })
  return { regex: new RegExp(`^${pattern}$`), keys }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

function readBody(req, { limit = MAX_BODY_BYTES, tooLarge = 'Request body too large' } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = []
    let size = 0
    let refused = false
    req.on('data', (chunk) => {
      if (refused) return
      size += chunk.length
      if (size > limit) {
        // The rest is read and dropped rather than the connection cut, so
        // that the client gets the refusal instead of a network error.
        refused = true
        chunks.length = 0
        reject(new HttpError(413, tooLarge))
        return
      }
      chunks.push(chunk)
    })
    req.on('end', () => resolve(Buffer.concat(chunks)))
    req.on('error', reject)
    // A client that goes away mid-body would otherwise leave this waiting for good.
    req.on('close', () => {
      if (!req.complete) reject(new HttpError(400, 'Request aborted'))
    })
  })
}

/**
 * Starts the server. Resolves with a handle for tests:
 *   url, port          where it listens
 *   app                what route modules see (data, config, token helpers)
 *   data, config       the live data set and the settings (token lifetimes)
 *   setFault(rule)     add a fault rule (see README); clearFaults()
 *   allowOrigin(o)     admit one more page origin for CORS
 *   seed(fn)           fn(data, app) changes the data; then it is persisted
 *   saveElsewhere(id, fields)  a save of a note by another device: its fields, a new version
 *   reset()            a fresh data set with the demo content, no faults
 *   requests           the log of answered API requests; clearRequests()
 *   pending, idle()    requests being handled now; resolves once there are none
 *   held, whenHeld(n), release()  requests a `hold` rule keeps back; waits for n of them; carries them out
 *   dropConnections()  closes every open connection, keeps listening
 *   close()
 */
export async function startFixtureServer({
  port = 0,
  hosts = ['127.0.0.1'],
  dataFile = null,
  allowedOrigins = [],
  control = false,
  accessTtlSeconds = 900,
  refreshTtlSeconds = 30 * 24 * 3600,
  quiet = true,
} = {}) {
  const modules = await loadRouteModules()
  const routes = []
  const origins = new Set([APP_ORIGIN, ...allowedOrigins])
  const config = { accessTtlSeconds, refreshTtlSeconds }
  let faults = []
  let faultSeq = 0
  const requests = []

  const fresh = () => {
    const d = { version: 1, secret: randomToken(), users: [], sessions: [] }
    for (const m of modules) m.init?.(d)
    for (const m of modules) m.seed?.(d, app)
    return d
  }

  function load() {
    if (!dataFile || !existsSync(dataFile)) return null
    // A file that does not parse is left alone for its owner to look at.
    const d = JSON.parse(readFileSync(dataFile, 'utf8'))
    d.secret ||= randomToken()
    d.users ||= []
    d.sessions ||= []
    for (const m of modules) m.init?.(d)
    return d
  }

  function persist() {
    if (!dataFile) return
    mkdirSync(dirname(dataFile), { recursive: true })
    const tmp = `${dataFile}.${process.pid}.tmp`
    writeFileSync(tmp, JSON.stringify(data, null, 2), { mode: 0o600 })
    renameSync(tmp, dataFile)
  }

  const app = {
    get data() {
      return data
    },
    config,
    /** The data file, or null when the data lives in memory only. */
    dataFile,
    HttpError,
    reply,
    HANDLED,
    jsonArray,
    newId: () => randomUUID(),
    now: () => new Date().toISOString(),
    /**
     * `bodyLimit`: { bytes: () => number, message } for a route that takes
     * bodies of another size than the default (uploads).
     */
    route(method, path, handler, { auth = false, bodyLimit = null } = {}) {
      routes.push({ method, ...compilePath(path), handler, auth, bodyLimit })
    },
    get: (path, handler, options) => app.route('GET', path, handler, options),
    post: (path, handler, options) => app.route('POST', path, handler, options),
    put: (path, handler, options) => app.route('PUT', path, handler, options),
    patch: (path, handler, options) => app.route('PATCH', path, handler, options),
    delete: (path, handler, options) => app.route('DELETE', path, handler, options),
    /** An access token for a user, bound to its session so that revoking the session ends it. */
    issueAccessToken(user, sessionId) {
      const iat = Math.floor(Date.now() / 1000)
      return signJwt(
        { sub: user.id, sid: sessionId, typ: 'access', iat, exp: iat + config.accessTtlSeconds, jti: randomToken(8) },
        data.secret,
      )
    },
    /** The user record as the server shows it, without its password hash. */
    publicUser(user) {
      const { password_hash: _hash, ...shown } = user
      return shown
    },
    findUser: (id) => data.users.find((u) => u.id === id) ?? null,
  }

  let data = load()
  if (!data) {
    data = fresh()
    persist()
  }
  for (const m of modules) m.routes?.(app)

  function authenticate(req) {
    const match = /^Bearer (\S+)$/.exec(req.headers.authorization ?? '')
    if (!match) return null
    const claims = verifyJwt(match[1], data.secret)
    if (!claims || claims.typ !== 'access') return null
    if (claims.sid && !data.sessions.some((s) => s.id === claims.sid)) return null
    return app.findUser(claims.sub)
  }

  function matchingFaults(method, path) {
    return faults.filter((f) => (!f.method || f.method === method) && (!f.pathPrefix || path.startsWith(f.pathPrefix)))
  }

  // A rule with `every: N` hits only every Nth request it matches; the
  // others pass untouched. Preflights never count.
  function hitting(rules) {
    return rules.filter((f) => {
      if (f.every === undefined) return true
      f.seen = (f.seen ?? 0) + 1
      return f.seen % f.every === 0
    })
  }

  // Rules with a count wear out on the real requests they hit; preflights never count.
  function consume(rules) {
    for (const f of rules) if (f.count !== undefined) f.count -= 1
    faults = faults.filter((f) => f.count === undefined || f.count > 0)
  }

  async function send(res, status, body, { headers = {}, raw = false, bodyDelayMs = 0, cut = false } = {}) {
    if (body?.[ITEMS]) {
      headers = { 'Content-Type': 'application/json; charset=utf-8', ...headers }
      if (cut) return cutShort(res, status, headers, `[${[...body[ITEMS]].join(',')}]`)
      res.writeHead(status, headers)
      if (bodyDelayMs > 0) {
        res.flushHeaders()
        await sleep(bodyDelayMs)
        if (res.destroyed) return
      }
      return writeItems(res, body[ITEMS])
    }
    let payload = ''
    if (body !== undefined && body !== null) {
      payload = raw ? body : JSON.stringify(body)
      if (!raw) headers = { 'Content-Type': 'application/json; charset=utf-8', ...headers }
    }
    if (cut) return cutShort(res, status, headers, payload)
    res.writeHead(status, headers)
    if (bodyDelayMs > 0) {
      res.flushHeaders()
      await sleep(bodyDelayMs)
      if (res.destroyed) return
    }
    res.end(payload)
  }

  async function writeItems(res, items) {
    let batch = '['
    let first = true
    for (const item of items) {
      batch += first ? item : ',' + item
      first = false
      if (batch.length < BATCH_CHARS) continue
      if (!(await writeBatch(res, batch))) return
      batch = ''
    }
    res.end(batch + ']')
  }

  /**
   * Writes one batch and waits until the socket takes more, then lets the
   * event loop run: on loopback the socket takes a write at once and its
   * 'drain' comes as a next-tick callback, so without the pause the whole
   * list would still go out in one turn of the loop. False when the client
   * went away.
   */
  async function writeBatch(res, text) {
    if (res.destroyed) return false
    if (!res.write(text)) {
      await new Promise((resolve) => {
        const done = () => {
          res.off('drain', done)
          res.off('close', done)
          resolve()
        }
        res.on('drain', done)
        res.on('close', done)
      })
    }
    await new Promise((resolve) => setImmediate(resolve))
    return !res.destroyed
  }

  // The status line, the headers and half the body, then the connection
  // closes: the request was carried out but its answer never arrives whole.
  // (With no body to cut, the connection just closes.)
  function cutShort(res, status, headers, payload) {
    const bytes = Buffer.from(payload)
    if (bytes.length === 0) {
      res.destroy()
      return
    }
    res.writeHead(status, { ...headers, 'Content-Length': bytes.length })
    res.write(bytes.subarray(0, Math.floor(bytes.length / 2)), () => res.destroy())
  }

  async function handleControl(req, res, url) {
    const body = await readBody(req)
    const input = body.length ? JSON.parse(body.toString('utf8')) : {}
    const path = url.pathname
    if (req.method === 'GET' && path === '/__control/state') return send(res, 200, { ...data, secret: undefined })
    if (req.method === 'GET' && path === '/__control/requests') return send(res, 200, requests)
    if (req.method === 'POST' && path === '/__control/reset') return send(res, 200, handle.reset() ?? {})
    if (req.method === 'POST' && path === '/__control/faults') return send(res, 201, { id: handle.setFault(input) })
    if (req.method === 'DELETE' && path === '/__control/faults') return send(res, 204, handle.clearFaults())
    if (req.method === 'PUT' && path === '/__control/config') return send(res, 200, Object.assign(config, input))
    const elsewhere = /^\/__control\/notes\/([^/]+)$/.exec(path)
    if (req.method === 'PUT' && elsewhere) {
      const saved = handle.saveElsewhere(decodeURIComponent(elsewhere[1]), input)
      return saved ? send(res, 200, saved) : send(res, 404, { error: 'Note not found' })
    }
    return send(res, 404, { error: 'Not found' })
  }

  async function handleRequest(req, res) {
    const url = new URL(req.url, 'http://fixture.invalid')
    const origin = req.headers.origin
    const corsAllowed = origin !== undefined && origins.has(origin)
    if (corsAllowed) {
      res.setHeader('Access-Control-Allow-Origin', origin)
      res.setHeader('Access-Control-Expose-Headers', 'Content-Type, Content-Disposition')
    }
    res.setHeader('Vary', 'Origin')

    // Off unless asked for: anyone who can reach the port could wipe the data.
    if (url.pathname.startsWith('/__control/')) {
      if (!control) return send(res, 404, { error: 'Not found' })
      return handleControl(req, res, url)
    }

    const isPreflight = req.method === 'OPTIONS'
    const matched = matchingFaults(isPreflight ? req.headers['access-control-request-method'] : req.method, url.pathname)
    // A preflight of a request that an `every` rule may refuse is let through.
    const rules = isPreflight ? matched.filter((f) => f.every === undefined) : hitting(matched)
    if (!isPreflight) consume(rules)
    if (rules.some((f) => f.down)) {
      req.socket.destroy()
      return
    }
    // The body is read before any delay, so that a slow server still carries
    // out a request whose client has given up waiting, as real ones do.
    let rawBody = Buffer.alloc(0)
    if (!isPreflight) {
      const limit = routes.find((r) => r.method === req.method && r.regex.test(url.pathname))?.bodyLimit
      try {
        rawBody = await readBody(req, limit ? { limit: limit.bytes(), tooLarge: limit.message } : undefined)
      } catch (e) {
        return send(res, e instanceof HttpError ? e.status : 400, { error: e.message })
      }
    }
    const delay = Math.max(0, ...rules.map((f) => f.delayMs ?? 0))
    if (delay) await sleep(delay)
    // A held request is carried out only once the test releases it; one
    // whose client went away meanwhile (closed, killed) is never carried out.
    if (!isPreflight && rules.some((f) => f.hold)) {
      if (!(await heldUntilReleased(req))) return
    }
    const bodyDelayMs = Math.max(0, ...rules.map((f) => f.bodyDelayMs ?? 0))

    if (isPreflight) {
      if (corsAllowed) {
        res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE, OPTIONS')
        res.setHeader('Access-Control-Allow-Headers', req.headers['access-control-request-headers'] ?? 'Authorization, Content-Type')
        res.setHeader('Access-Control-Max-Age', '600')
      }
      return send(res, 204)
    }

    const entry = { method: req.method, path: url.pathname + url.search, origin: origin ?? null, authorization: req.headers.authorization ?? null }
    requests.push(entry)
    const cut = rules.some((f) => f.cutReply)
    const finish = (status, body, options = {}) => {
      entry.status = status
      if (cut) entry.cut = true
      if (status < 400 && req.method !== 'GET') persist()
      return send(res, status, body, { ...options, bodyDelayMs, cut })
    }

    const injected = rules.find((f) => f.status !== undefined || f.body !== undefined)
    if (injected) {
      const status = injected.status ?? 200
      if (typeof injected.body === 'string') {
        return send(res, status, injected.body, { raw: true, headers: { 'Content-Type': injected.contentType ?? 'text/html' }, bodyDelayMs })
      }
      entry.status = status
      return send(res, status, injected.body ?? { error: `Injected fault ${status}` }, { bodyDelayMs })
    }

    const route = routes.find((r) => r.method === req.method && r.regex.test(url.pathname))
    if (!route) return finish(404, { error: 'Not found' })

    try {
      let body
      if (rawBody.length && /json/i.test(req.headers['content-type'] ?? '')) {
        try {
          body = JSON.parse(rawBody.toString('utf8'))
        } catch {
          throw new HttpError(400, 'Invalid JSON body')
        }
      }
      entry.body = body
      const values = route.regex.exec(url.pathname).slice(1)
      const params = Object.fromEntries(route.keys.map((k, i) => [k, decodeURIComponent(values[i])]))
      const user = route.auth ? authenticate(req) : null
      if (route.auth === true && !user) throw new HttpError(401, 'Invalid or expired access token')
      const ctx = { req, res, url, query: url.searchParams, params, body, rawBody, user, app }
      const out = await route.handler(ctx)
      if (out === HANDLED) {
        entry.status = res.statusCode
        return
      }
      if (out === undefined) return finish(204)
      if (out && out[REPLY]) return finish(out.status, out.body, { headers: out.headers, raw: out.raw })
      return finish(200, out)
    } catch (e) {
      if (e instanceof HttpError) return finish(e.status, { error: e.message })
      if (!quiet) console.error(e)
      return finish(500, { error: 'Internal server error' })
    }
  }

  // Requests waiting for release(), each with its resolver (true: carry it out).
  const held = new Set()
  const heldWaiters = []
  function heldUntilReleased(req) {
    return new Promise((resolve) => {
      const entry = {
        resolve: (carryOut) => {
          held.delete(entry)
          req.socket.off('close', gone)
          resolve(carryOut)
        },
      }
      const gone = () => entry.resolve(false)
      if (req.socket.destroyed) return resolve(false)
      req.socket.once('close', gone)
      held.add(entry)
      for (const w of heldWaiters.splice(0)) w()
    })
  }

  // Requests still being handled: a delayed one goes on after its client gave up.
  let inProgress = 0
  const idleWaiters = []

  const servers = []
  let boundPort = port
  for (const host of hosts) {
    const server = http.createServer((req, res) => {
      inProgress += 1
      handleRequest(req, res)
        .catch((e) => {
          if (!quiet) console.error(e)
          if (!res.headersSent) send(res, e instanceof HttpError ? e.status : 500, { error: e.message })
          else res.destroy()
        })
        .finally(() => {
          inProgress -= 1
          if (inProgress === 0) for (const resolve of idleWaiters.splice(0)) resolve()
        })
    })
    try {
      await new Promise((resolve, reject) => {
        server.once('error', reject)
        server.listen(boundPort, host, resolve)
      })
    } catch (e) {
      // A second loopback address (::1) may be missing; the first must work.
      if (servers.length === 0) throw e
      continue
    }
    boundPort = server.address().port
    servers.push(server)
  }

  const handle = {
    app,
    config,
    port: boundPort,
    url: `http://127.0.0.1:${boundPort}`,
    get data() {
      return data
    },
    requests,
    clearRequests() {
      requests.length = 0
    },
    /** How many requests are being handled now. */
    get pending() {
      return inProgress
    },
    /** How many requests a `hold` rule is keeping back now. */
    get held() {
      return held.size
    },
    /** Resolves once a `hold` rule keeps back at least `n` requests. */
    async whenHeld(n = 1) {
      while (held.size < n) await new Promise((resolve) => heldWaiters.push(resolve))
    },
    /** Carries out the held requests and answers them. */
    release() {
      for (const entry of [...held]) entry.resolve(true)
    },
    /** Resolves once no request is being handled (delayed and held ones included). */
    idle() {
      return inProgress === 0 ? Promise.resolve() : new Promise((resolve) => idleWaiters.push(resolve))
    },
    /**
     * Closes every open connection and keeps listening: what a closed client
     * had sent but the server had not read yet is dropped, not answered later.
     */
    dropConnections() {
      for (const s of servers) s.closeAllConnections()
    },
    allowOrigin(o) {
      origins.add(o)
    },
    /**
     * Adds a fault rule: { down | delayMs | hold | bodyDelayMs | cutReply | status [, body, contentType],
     * pathPrefix?, method?, every?, count? }. Returns its id.
     */
    setFault(rule) {
      const id = ++faultSeq
      faults.push({ ...rule, id })
      return id
    },
    clearFaults() {
      faults = []
    },
    seed(fn) {
      fn(data, app)
      persist()
    },
    /**
     * Another device of the note's owner saves it: the fields as given
     * (`title`, `content`, `is_pinned`, ...), the version raised as a save
     * raises it. Gives back the note, or null when there is none.
     */
    saveElsewhere(id, fields) {
      const note = data.notes.find((n) => n.id === id && !n.deleted_at)
      if (!note) return null
      const { id: _id, version: _version, user_id: _owner, ...changes } = fields
      Object.assign(note, changes, { version: note.version + 1, updated_at: app.now() })
      persist()
      return note
    },
    reset() {
      faults = []
      requests.length = 0
      data = fresh()
      persist()
    },
    async close() {
      for (const entry of [...held]) entry.resolve(false)
      await Promise.all(
        servers.map(
          (s) =>
            new Promise((resolve) => {
              s.close(resolve)
              s.closeAllConnections()
            }),
        ),
      )
    },
  }
  return handle
}
