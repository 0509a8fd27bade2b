// The assistant's two streamed requests: sent as they are, without time-out
// and without the 401 rule, the raw response handed back.
import { bearerHeaders } from '../client/apiClient'
import { registerAiStream, registerAuthHeaders, type StreamRequest } from '../client/registries'
import { apiUrl } from './serverBase'
import { useAuthStore } from './auth'

export async function aiStreamFetch(req: StreamRequest): Promise<Response> {
  const method = req.method ?? 'POST'
  const init: RequestInit = { method, headers: req.headers, signal: req.signal }
  if (method !== 'GET' && req.body !== undefined) init.body = JSON.stringify(req.body)
  return fetch(apiUrl(req.path), init)
}

let registered = false

/** Registers the stream fetch and the bearer-header provider; once per page. */
export function registerAiTransport(): void {
  if (registered) return
  registered = true
  registerAiStream(aiStreamFetch)
  registerAuthHeaders(() => bearerHeaders(useAuthStore().accessToken))
}
