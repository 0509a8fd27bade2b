// Page-wide slots through which the desktop layer hands this layer its
// implementations. A later registration replaces an earlier one.
import type { ApiClient, Headers } from './apiClient'

export type UseApi = () => ApiClient

export interface StreamRequest {
  path: string
  /** Absent means POST. */
  method?: string
  headers?: Headers
  body?: unknown
  signal?: AbortSignal
}

/** Sends a streamed request and gives the raw response, whatever its status. */
export type StreamFetch = (req: StreamRequest) => Promise<Response>

export type AuthHeadersProvider = () => Headers

let useApiFactory: UseApi | null = null
let streamFetch: StreamFetch | null = null
let authHeadersProvider: AuthHeadersProvider | null = null

export function registerUseApi(factory: UseApi): void {
  useApiFactory = factory
}

/** A client built by the registered factory, anew on every call. */
export function useApi(): ApiClient {
  if (!useApiFactory) throw new Error('useApi belum terdaftar — panggil registerUseApi(useApi) saat startup client')
  return useApiFactory()
}

export function registerAiStream(fetchStream: StreamFetch): void {
  streamFetch = fetchStream
}

export function getAiStream(): StreamFetch {
  if (!streamFetch) throw new Error('registerAiStream belum dipanggil — daftarkan SSE fetch per client saat startup')
  return streamFetch
}

export function registerAuthHeaders(provider: AuthHeadersProvider): void {
  authHeadersProvider = provider
}

/** The provider's headers; none when no provider is registered. */
export function getAuthHeaders(): Headers {
  return authHeadersProvider ? authHeadersProvider() : {}
}
