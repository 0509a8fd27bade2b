// The desktop's store hooks: each factory of the client layer gets the
// desktop's dependencies once, when this module loads; each store itself
// comes into being at its first use, after Pinia is installed.
import * as tokenStorage from '../auth/tokenStorage'
import { createAuthStore } from '../client/authStore'
import { router } from '../router'
import { authRequest } from './transport'

export const DESKTOP_DEVICE = { name: 'Desktop', type: 'desktop' }

export const useAuthStore = createAuthStore({
  request: authRequest,
  navigateToLogin: () => router.push('/login'),
  device: DESKTOP_DEVICE,
  tokens: tokenStorage,
})
