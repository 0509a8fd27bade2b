// The desktop transport over the web view's fetch, and the auth store's own
// request function (same rules, its own time-out, no 401 rule).
import type { BodyReader, Headers, Transport, TransportRequest } from '../client/apiClient'
import type { AuthRequestOptions } from '../client/authStore'
import { httpStatusError, isRedirectAnswer, redirectRefusedError } from '../client/httpError'
import { readAllPieces, withTimeout } from '../client/requestTimeouts'
import { fetchJsonInWorker, parseJsonBody, type WorkerRequestInit } from '../json/offThreadJson'
import { apiUrl } from './serverBase'

export const REQUEST_TIMEOUT_MS = 15000
export const AUTH_REQUEST_TIMEOUT_MS = 5000

/** The part of a fetch response that the parser reads. */
export interface ResponseLike {
  status: number
  /** 'opaqueredirect' for a redirect that was not followed. */
  type?: string
  text(): Promise<string>
  /** When given, a successful reply's body is read as bytes: a large one is parsed off the page's thread. */
  arrayBuffer?(): Promise<ArrayBuffer>
  body?: ReadableStream<Uint8Array> | null
}

/**
 * A reply's JSON: an empty body counts as an empty object. A status outside
 * 200-299 fails with ClientHttpError carrying the parsed body as `data` when
 * it parses; a successful reply that is not JSON fails with the parser's
 * SyntaxError.
 */
export async function parseJsonResponse<T = unknown>(response: ResponseLike, read?: BodyReader): Promise<T> {
  if (isRedirectAnswer(response)) throw redirectRefusedError(response.status)
  if (response.status < 200 || response.status > 299) {
    const error = httpStatusError(response.status)
    try {
      error.data = JSON.parse(await response.text())
    } catch {
      // not JSON (or unreadable): the error goes without data
    }
    throw error
  }
  if (read) {
    const whole = async () => (response.arrayBuffer ? response.arrayBuffer() : new TextEncoder().encode(await response.text()).buffer as ArrayBuffer)
    return (await read({ body: response.body ?? null, arrayBuffer: whole })) as T
  }
  if (response.arrayBuffer) return (await parseJsonBody(await response.arrayBuffer())) as T
  const text = await response.text()
  return (text === '' ? {} : JSON.parse(text)) as T
}

const CONTENT_TYPE = 'Content-Type'

function withoutContentType(headers: Headers): Headers {
  return Object.fromEntries(Object.entries(headers).filter(([name]) => name.toLowerCase() !== 'content-type'))
}

function hasContentType(headers: Headers): boolean {
  return Object.keys(headers).some((name) => name.toLowerCase() === 'content-type')
}

// Every request to the notes server may carry a token or a password.
const NO_REDIRECT = 'manual' satisfies RequestRedirect

function requestInit(req: TransportRequest, signal: AbortSignal | undefined): RequestInit {
  const init: RequestInit = { method: req.method, signal, headers: { ...req.headers }, redirect: NO_REDIRECT }
  if (req.body !== undefined) {
    // The caller's own Content-Type, when it gives one, wins.
    if (!hasContentType(req.headers)) init.headers = { [CONTENT_TYPE]: 'application/json', ...req.headers }
    init.body = JSON.stringify(req.body)
  }
  return init
}

function sendJson<T>(req: TransportRequest, timeoutMs: number): Promise<T> {
  if (req.longBody) return sendForLongBody(req, timeoutMs)
  return withTimeout(timeoutMs, async (signal) => parseJsonResponse<T>(await fetch(apiUrl(req.path, req.server), requestInit(req, signal)), req.read), req.signal)
}

/**
 * A request whose answer may take longer than the time-out to arrive: the
 * time-out starts over with every piece of the body, and the parse, once
 * the whole body is in, is no longer the server's time. Where a worker runs,
 * the worker makes the request and parses the answer (the whole note list
 * of a large account, tens of megabytes), so that none of its pieces passes
 * through the page's thread; the page takes the parsed value in slices.
 */
async function sendForLongBody<T>(req: TransportRequest, timeoutMs: number): Promise<T> {
  if (!req.read) {
    const { signal: _none, ...init } = requestInit(req, undefined)
    const answer = await fetchJsonInWorker({ url: apiUrl(req.path, req.server), init: init as WorkerRequestInit, timeoutMs }, req.signal, req.onSlice)
    // A refusal comes back as status and text, and is read as any answer.
    if (answer) return 'value' in answer ? (answer.value as T) : parseJsonResponse<T>({ status: answer.status, text: async () => answer.text })
  }
  const body = await withTimeout(timeoutMs, async (signal, stillComing): Promise<{ bytes: Uint8Array<ArrayBuffer> } | { value: T }> => {
    const response = await fetch(apiUrl(req.path, req.server), requestInit(req, signal))
    const ok = response.status >= 200 && response.status <= 299 && !isRedirectAnswer(response)
    // A refusal (or a body that cannot be read in pieces) is short: read as any answer.
    if (!ok || !response.body) return { value: await parseJsonResponse<T>(response, req.read) }
    if (req.read) {
      // The caller takes the pieces as they come; each one starts the time-out over.
      const reader = response.body.getReader()
      const body = new ReadableStream<Uint8Array>({
        async pull(controller) {
          stillComing()
          const { done, value } = await reader.read()
          if (done) controller.close()
          else controller.enqueue(value)
        },
        cancel: (reason) => reader.cancel(reason),
      })
      return { value: (await req.read({ body, arrayBuffer: () => new Response(body).arrayBuffer() })) as T }
    }
    const pieces = await readAllPieces(response.body, stillComing)
    const bytes = new Uint8Array(pieces.reduce((n, piece) => n + piece.byteLength, 0))
    let at = 0
    for (const piece of pieces.splice(0)) {
      bytes.set(piece, at)
      at += piece.byteLength
    }
    return { bytes }
  }, req.signal)
  if ('value' in body) return body.value
  const { bytes } = body
  return parseJsonResponse<T>({ status: 200, text: async () => new TextDecoder().decode(bytes), arrayBuffer: async () => bytes.buffer }, req.read)
}

export const httpTransport: Transport = {
  request<T>(req: TransportRequest): Promise<T> {
    return sendJson<T>(req, REQUEST_TIMEOUT_MS)
  },

  // Uploads and downloads may take long: no time-out. The web view sets the
  // multipart content type with its boundary itself.
  async upload<T>(path: string, headers: Headers, form: FormData, server?: string): Promise<T> {
    return parseJsonResponse<T>(await fetch(apiUrl(path, server), { method: 'POST', headers: { ...headers }, body: form, redirect: NO_REDIRECT }))
  },

  async getBlob(path: string, headers: Headers, server?: string): Promise<Blob> {
    const response = await fetch(apiUrl(path, server), { method: 'GET', headers: { ...headers }, redirect: NO_REDIRECT })
    if (isRedirectAnswer(response)) throw redirectRefusedError(response.status)
    if (response.status < 200 || response.status > 299) throw httpStatusError(response.status)
    return response.blob()
  },
}

/** The auth store's request function: no 401 rule, 5000 ms unless told. */
export function authRequest<T = unknown>(
  path: string,
  options: AuthRequestOptions = {},
  timeoutMs: number = AUTH_REQUEST_TIMEOUT_MS,
): Promise<T> {
  const req: TransportRequest = { method: options.method ?? 'GET', path, headers: { ...options.headers } }
  if (options.server) req.server = options.server
  if (options.body !== undefined) {
    // Here the JSON content type is set over whatever the caller gave.
    req.headers = { ...withoutContentType(req.headers), [CONTENT_TYPE]: 'application/json' }
    req.body = options.body
  }
  return sendJson<T>(req, timeoutMs)
}
