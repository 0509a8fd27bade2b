// The desktop's auth store hook, made when this module loads: the lowest of
// the desktop modules, which the API client and the other stores build on.
import * as tokenStorage from '../credentials/tokenStorage'
import { createAuthStore } from '../client/authStore'
import { navigateToLogin } from './loginNavigation'
import { getServerBase } from './serverBase'
import { authRequest } from './transport'

export const DESKTOP_DEVICE = { name: 'Desktop', type: 'desktop' }

export const useAuthStore = createAuthStore({
  request: authRequest,
  navigateToLogin,
  device: DESKTOP_DEVICE,
  tokens: tokenStorage,
  serverOrigin: getServerBase,
})
