// The desktop's authenticated API client, registered with the client layer
// as soon as this module loads.
import { createApiClient, type ApiClient } from '../client/apiClient'
import { registerUseApi } from '../client/registries'
import { useAuthStore } from './desktopAuthStore'
import { httpTransport } from './transport'

/** A new client over the desktop transport and the auth store, on every call. */
export function useDesktopApi(): ApiClient {
  return createApiClient(httpTransport, () => useAuthStore())
}

registerUseApi(useDesktopApi)
