// The server address form: a new origin is stored for the next start, and a
// sign-in to another server ends first, after the user agrees.
import { ref } from 'vue'
import { useConfirm } from 'primevue/useconfirm'
import { useRouter } from 'vue-router'
import { getServerBase, SERVER_URL_KEY } from '@/core/desktop/serverBase'
import { useAuthStore } from '@/core/client/authStore'
import { INVALID_URL_MESSAGE, serverOrigin } from './serverUrl'
import { useSectionMessage } from './sectionMessage'

export function useServerAddress() {
  const router = useRouter()
  const confirm = useConfirm()
  const auth = useAuthStore()
  const current = ref(getServerBase())
  const input = ref(getServerBase())
  const { message, succeed, fail, clear } = useSectionMessage()

  function store(origin: string): void {
    localStorage.setItem(SERVER_URL_KEY, origin)
    current.value = origin
    // A password typed into the address does not stay on screen either.
    if (/^[^/?#]*\/\/[^/?#]*@/.test(input.value.trim())) input.value = origin
    succeed('Server URL updated. Restart the app to apply.')
  }

  async function switchServer(origin: string): Promise<void> {
    // Signed out first: no request made from here on carries the old tokens,
    // and what the account has not sent stays queued for it.
    await auth.clearAuth()
    store(origin)
    await router.push('/login')
  }

  function updateServerUrl(): void {
    clear()
    const origin = serverOrigin(input.value)
    if (origin === null) {
      fail(INVALID_URL_MESSAGE)
      return
    }
    // The sign-in's tokens belong to the server that issued them.
    const signedInTo = auth.isAuthenticated ? (auth.server ?? getServerBase()) : null
    if (signedInTo === null || signedInTo === origin) {
      store(origin)
      return
    }
    confirm.require({
      header: 'Change Server',
      icon: 'pi pi-exclamation-triangle',
      message: `Saving ${origin} signs you out of ${signedInTo}. Changes not sent yet stay on this device and are sent when you sign in to ${signedInTo} again.`,
      acceptLabel: 'Sign Out and Save',
      rejectLabel: 'Cancel',
      accept: () => void switchServer(origin),
    })
  }

  return { current, input, message, updateServerUrl }
}

export type ServerAddress = ReturnType<typeof useServerAddress>
