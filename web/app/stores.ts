// The desktop's store hooks: each factory of the client layer gets the
// desktop's dependencies once, when this module loads (auth, then notes, then
// tags); each store itself comes into being at its first use, after Pinia is
// installed.
import { createNotesStore } from '@/data/notesStore'
import { createTagsStore } from '@/data/tagsStore'
import { sessionAccount } from '@/core/client/sessionAccount'
import { useAuthStore } from '@/core/desktop/desktopAuthStore'
import { useDesktopApi } from '@/core/desktop/desktopApi'
import { getServerBase } from '@/core/desktop/serverBase'

export { DESKTOP_DEVICE, useAuthStore } from '@/core/desktop/desktopAuthStore'

/** The caches, the offline queue and the drafts belong to the account signed in now: its user on its server. */
const signedInAccount = () => sessionAccount(useAuthStore())

export const useNotesStore = createNotesStore({
  useApi: () => useDesktopApi(),
  getServerBase,
  currentAccount: signedInAccount,
})

export const useTagsStore = createTagsStore({
  useApi: () => useDesktopApi(),
  currentAccount: signedInAccount,
})
