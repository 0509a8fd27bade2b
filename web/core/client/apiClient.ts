// The authenticated API client, independent of how requests travel: the
// desktop layer hands in a transport and the auth store.
import { errorStatus } from './httpError'

export type Headers = Record<string, string>

export interface TransportRequest {
  method: string
  /** Begins with /api/, query included. */
  path: string
  headers: Headers
  /** Any JSON value; absent means no body and no Content-Type. */
  body?: unknown
  /** Ends the request early: it then fails with the signal's reason. */
  signal?: AbortSignal
  /** Turns a successful reply's body into the value, instead of its JSON. */
  read?: BodyReader
  /** See RequestOptions. */
  longBody?: boolean
  /** See RequestOptions. */
  onSlice?: (items: unknown[]) => void
  /** The server origin to send to; the one set now when absent. */
  server?: string
}

/** A successful reply's body, read once: as a stream of bytes where the transport has one, else whole. */
export interface ReplyBody {
  readonly body: ReadableStream<Uint8Array> | null
  arrayBuffer(): Promise<ArrayBuffer>
}

export type BodyReader = (reply: ReplyBody) => Promise<unknown>

/** How one request is sent and its reply read. */
export interface RequestOptions {
  signal?: AbortSignal
  read?: BodyReader
  /**
   * An answer that may take longer than the time-out to arrive while the
   * server keeps sending it (the whole note list of a large account, hundreds
   * of megabytes): the time-out then covers the wait for the answer and every
   * pause in its body, not the whole download.
   */
  longBody?: boolean
  /**
   * With `longBody`: a list answer's items as they arrive, in slices, where
   * the transport can give them before the answer is whole (they are in the
   * answer too). A failed request may have given some.
   */
  onSlice?: (items: unknown[]) => void
}

export interface Transport {
  request<T = unknown>(req: TransportRequest): Promise<T>
  upload<T = unknown>(path: string, headers: Headers, form: FormData, server?: string): Promise<T>
  getBlob(path: string, headers: Headers, server?: string): Promise<Blob>
}

/** What the client needs of the auth store. */
export interface AuthSession {
  readonly accessToken: string | null
  /** The server that issued the token, when known: requests carrying it go there. */
  readonly server?: string | null
  refresh(): Promise<unknown>
  logout(): unknown
}

export interface ApiClient {
  get<T = unknown>(path: string, params?: Record<string, string>, options?: RequestOptions): Promise<T>
  post<T = unknown>(path: string, body?: unknown): Promise<T>
  put<T = unknown>(path: string, body?: unknown): Promise<T>
  patch<T = unknown>(path: string, body?: unknown): Promise<T>
  del<T = unknown>(path: string): Promise<T>
  upload<T = unknown>(path: string, form: FormData): Promise<T>
  getBlob(path: string): Promise<Blob>
}

export function bearerHeaders(accessToken: string | null | undefined): Headers {
  return accessToken ? { Authorization: `Bearer ${accessToken}` } : {}
}

/**
 * Runs a call under the 401 rule: on a 401, one shared renewal and one more
 * run. A 401 that the renewal cannot cure reaches the caller as that first
 * 401, whatever the renewal or the second run failed with.
 */
export async function withAuthRetry<T>(call: () => Promise<T>, auth: () => AuthSession): Promise<T> {
  const sent = auth()
  const sentWith = sent.accessToken
  const sentTo = sent.server ?? null
  let first: unknown
  try {
    return await call()
  } catch (e) {
    if (errorStatus(e) !== 401) throw e
    first = e
  }
  const session = auth()
  // Signed out, or signed in to another server, while the call was out: the
  // refusal was of a sign-in that is gone, and renewing now would send the
  // new sign-in's token where the old one's request went.
  if (session.accessToken !== sentWith && (!session.accessToken || (session.server ?? null) !== sentTo)) throw first
  try {
    await session.refresh()
    return await call()
  } catch {
    // A refused renewal has cleared the sign-in; only then leave for /login.
    if (!session.accessToken) {
      try {
        await session.logout()
      } catch (e) {
        console.error('Sign-out after a refused renewal failed:', e)
      }
    }
    throw first
  }
}

/** The bearer header and the server it belongs to, read together so that a token never travels to another server. */
function credentials(session: AuthSession): { headers: Headers; server?: string } {
  const headers = bearerHeaders(session.accessToken)
  return session.accessToken && session.server ? { headers, server: session.server } : { headers }
}

export function createApiClient(transport: Transport, getAuthStore: () => AuthSession): ApiClient {
  // Read anew for every attempt, so a retry carries the renewed token.
  const current = () => credentials(getAuthStore())
  const guarded = <T>(call: () => Promise<T>) => withAuthRetry(call, getAuthStore)
  const send = <T>(method: string, path: string, body?: unknown, options: RequestOptions = {}) =>
    guarded(() => {
      const req: TransportRequest = { method, path, ...current(), ...options }
      if (body !== undefined) req.body = body
      return transport.request<T>(req)
    })

  return {
    get: (path, params, options) => send('GET', params ? `${path}?${new URLSearchParams(params)}` : path, undefined, options),
    post: (path, body) => send('POST', path, body),
    put: (path, body) => send('PUT', path, body),
    patch: (path, body) => send('PATCH', path, body),
    del: (path) => send('DELETE', path),
    upload: (path, form) =>
      guarded(() => {
        const { headers, server } = current()
        return server ? transport.upload(path, headers, form, server) : transport.upload(path, headers, form)
      }),
    getBlob: (path) =>
      guarded(() => {
        const { headers, server } = current()
        return server ? transport.getBlob(path, headers, server) : transport.getBlob(path, headers)
      }),
  }
}
