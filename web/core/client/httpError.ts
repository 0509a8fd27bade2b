// The one error type of failed server calls. Callers branch on `status`
// (401 renew, 403 renewal refused, 404 nothing yet, 409 version conflict)
// and show the server's `error` text when it sent one.

/** The JSON body of a failure, as the server sends it. */
export interface ErrorBody {
  error?: string
  [field: string]: unknown
}

export const TIMED_OUT_MESSAGE = 'Request timed out'
export const REDIRECT_REFUSED_MESSAGE = 'The server sent the request to another address; it was not sent there'

export class ClientHttpError extends Error {
  readonly status: number
  /** The parsed failure body; absent when the body was not JSON. */
  declare data?: unknown

  constructor(message: string, status: number, data?: unknown) {
    super(message)
    this.name = 'ClientHttpError'
    this.status = status
    if (data !== undefined) this.data = data
  }
}

export function httpStatusError(status: number): ClientHttpError {
  return new ClientHttpError(`HTTP ${status}`, status)
}

/**
 * A request that carries a token or a password is never sent on to another
 * address: the body would go with it. Fetch then answers with the redirect
 * itself (status 3xx) or, in the web view, an opaque answer with status 0.
 */
export function isRedirectAnswer(response: { status: number; type?: string }): boolean {
  return response.type === 'opaqueredirect' || response.status === 0 || (response.status >= 300 && response.status <= 399)
}

export function redirectRefusedError(status: number): ClientHttpError {
  return new ClientHttpError(REDIRECT_REFUSED_MESSAGE, status)
}

export function timedOutError(): ClientHttpError {
  return new ClientHttpError(TIMED_OUT_MESSAGE, 0)
}

/** The status of any error, when it carries one (network errors do not). */
export function errorStatus(e: unknown): number | undefined {
  if (typeof e !== 'object' || e === null) return undefined
  const status = (e as { status?: unknown }).status
  return typeof status === 'number' ? status : undefined
}

/**
 * What a screen shows for a failed call: the server's `error` text, else the
 * error's own message, else the screen's fixed sentence.
 */
export function failureText(e: unknown, fallback: string): string {
  if (typeof e === 'object' && e !== null) {
    const data = (e as { data?: unknown }).data
    if (typeof data === 'object' && data !== null) {
      const text = (data as ErrorBody).error
      if (typeof text === 'string' && text !== '') return text
    }
    const message = (e as { message?: unknown }).message
    if (typeof message === 'string' && message !== '') return message
  }
  if (typeof e === 'string' && e !== '') return e
  return fallback
}
