// The account forms: display name, e-mail address and password. Each has its
// own saving flag, so that different forms can be sent at the same time.
import { ref } from 'vue'
import { failureText } from '@/core/client/httpError'
import { useAuthStore } from '@/core/client/authStore'
import { useSectionMessage } from './sectionMessage'

const MIN_PASSWORD = 6

export function useProfileForm() {
  const auth = useAuthStore()
  const displayName = ref(auth.user?.display_name ?? '')
  const saving = ref(false)
  const { message, succeed, fail, clear } = useSectionMessage()

  async function saveProfile(): Promise<void> {
    clear()
    saving.value = true
    try {
      await auth.updateProfile({ display_name: displayName.value })
      succeed('Display name updated')
    } catch (e) {
      fail(failureText(e, 'Failed to update'))
    } finally {
      saving.value = false
    }
  }

  return { displayName, saving, message, saveProfile }
}

export function useEmailForm() {
  const auth = useAuthStore()
  const newEmail = ref('')
  const password = ref('')
  const saving = ref(false)
  const { message, succeed, fail, clear } = useSectionMessage()

  async function saveEmail(): Promise<void> {
    clear()
    saving.value = true
    try {
      await auth.updateEmail({ new_email: newEmail.value, password: password.value })
      succeed('Email updated successfully')
      newEmail.value = ''
      password.value = ''
    } catch (e) {
      fail(failureText(e, 'Failed to update email'))
    } finally {
      saving.value = false
    }
  }

  return { newEmail, password, saving, message, saveEmail }
}

export function usePasswordForm() {
  const auth = useAuthStore()
  const current = ref('')
  const next = ref('')
  const repeated = ref('')
  const saving = ref(false)
  const { message, succeed, fail, clear } = useSectionMessage()

  async function savePassword(): Promise<void> {
    clear()
    // Checked here, so that a typo costs no request.
    if (next.value !== repeated.value) {
      fail('New passwords do not match')
      return
    }
    if (next.value.length < MIN_PASSWORD) {
      fail(`Password must be at least ${MIN_PASSWORD} characters`)
      return
    }
    saving.value = true
    try {
      await auth.updatePassword({ current_password: current.value, new_password: next.value })
      succeed('Password updated successfully')
      current.value = ''
      next.value = ''
      repeated.value = ''
    } catch (e) {
      fail(failureText(e, 'Failed to update password'))
    } finally {
      saving.value = false
    }
  }

  return { current, next, repeated, saving, message, savePassword }
}

export type ProfileForm = ReturnType<typeof useProfileForm>
export type EmailForm = ReturnType<typeof useEmailForm>
export type PasswordForm = ReturnType<typeof usePasswordForm>
