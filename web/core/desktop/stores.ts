// The desktop's store hooks: each factory of the client layer gets the
// desktop's dependencies once, when this module loads (auth, then notes, then
// tags); each store itself comes into being at its first use, after Pinia is
// installed.
import { createNotesStore } from '@/data/notesStore'
import { createTagsStore } from '@/data/tagsStore'
import * as tokenStorage from '../auth/tokenStorage'
import { createAuthStore } from '../client/authStore'
import { router } from '../router'
import { useDesktopApi } from './desktopApi'
import { getServerBase } from './serverBase'
import { authRequest } from './transport'

export const DESKTOP_DEVICE = { name: 'Desktop', type: 'desktop' }

export const useAuthStore = createAuthStore({
  request: authRequest,
  navigateToLogin: () => router.push('/login'),
  device: DESKTOP_DEVICE,
  tokens: tokenStorage,
})

/** The caches and the offline queue belong to the account signed in now. */
function signedInAccount(): string | null {
  const id = useAuthStore().user?.id
  return typeof id === 'string' && id !== '' ? id : null
}

// desktopApi.ts imports this module too: its client is looked up when called.
export const useNotesStore = createNotesStore({
  useApi: () => useDesktopApi(),
  getServerBase,
  currentAccount: signedInAccount,
})

export const useTagsStore = createTagsStore({
  useApi: () => useDesktopApi(),
  currentAccount: signedInAccount,
})
