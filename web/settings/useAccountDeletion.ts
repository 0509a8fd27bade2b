// Deleting the account after a password check; the sign-in ends a moment
// later, so that the user reads that it worked.
import { ref } from 'vue'
import { failureText } from '@/core/client/httpError'
import { useAuthStore } from '@/core/client/authStore'
import { useSectionMessage } from './sectionMessage'

const SIGN_OUT_AFTER_DELETE_MS = 1500

export function useAccountDeletion() {
  const auth = useAuthStore()
  const confirming = ref(false)
  const password = ref('')
  const deleting = ref(false)
  const { message, succeed, fail, clear } = useSectionMessage()

  async function confirmDeleteAccount(): Promise<void> {
    clear()
    deleting.value = true
    try {
      await auth.deleteAccount(password.value)
      succeed('Account deleted. Redirecting...')
      setTimeout(() => void auth.logout(), SIGN_OUT_AFTER_DELETE_MS)
    } catch (e) {
      fail(failureText(e, 'Failed to delete account'))
    } finally {
      deleting.value = false
    }
  }

  function cancel(): void {
    confirming.value = false
    password.value = ''
  }

  return { confirming, password, deleting, message, confirmDeleteAccount, cancel }
}

export type AccountDeletion = ReturnType<typeof useAccountDeletion>
