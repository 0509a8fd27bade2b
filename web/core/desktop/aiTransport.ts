// The assistant's two streamed requests: sent as they are, without time-out
// and without the 401 rule, the raw response handed back.
import { bearerHeaders } from '../client/apiClient'
import { SIGNED_OUT_MESSAGE } from '../client/authStore'
import { isRedirectAnswer, redirectRefusedError } from '../client/httpError'
import { registerAiStream, registerAuthHeaders, type StreamRequest } from '../client/registries'
import { apiUrl } from './serverBase'
import { useAuthStore } from './desktopAuthStore'

/**
 * Where a stream carrying these headers may go: a token goes only to the
 * server that issued it, and one the page no longer holds goes nowhere.
 */
function streamServer(headers: StreamRequest['headers']): string | undefined {
  const bearer = Object.entries(headers ?? {}).find(([name]) => name.toLowerCase() === 'authorization')?.[1]
  if (bearer === undefined) return undefined
  const auth = useAuthStore()
  if (bearer !== bearerHeaders(auth.accessToken).Authorization) throw new Error(SIGNED_OUT_MESSAGE)
  return auth.server ?? undefined
}

export async function aiStreamFetch(req: StreamRequest): Promise<Response> {
  const method = req.method ?? 'POST'
  // The bearer header and the question go to the token's server only.
  const init: RequestInit = { method, headers: req.headers, signal: req.signal, redirect: 'manual' }
  if (method !== 'GET' && req.body !== undefined) init.body = JSON.stringify(req.body)
  const response = await fetch(apiUrl(req.path, streamServer(req.headers)), init)
  if (isRedirectAnswer(response)) throw redirectRefusedError(response.status)
  return response
}

let registered = false

/** Registers the stream fetch and the bearer-header provider; once per page. */
export function registerAiTransport(): void {
  if (registered) return
  registered = true
  registerAiStream(aiStreamFetch)
  registerAuthHeaders(() => bearerHeaders(useAuthStore().accessToken))
}
