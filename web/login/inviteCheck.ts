// The invite-code check of the registration form: 500 ms after the last
// change of a code long enough to be one. A check already sent runs to its
// end; when two overlap, the one answered last sets the status.
import { ref } from 'vue'

export const INVITE_CHECK_DELAY_MS = 500
export const INVITE_CODE_MIN_LENGTH = 6

export type InviteStatus = 'idle' | 'valid' | 'invalid'

export function useInviteCheck(isValid: (code: string) => Promise<boolean>) {
  const status = ref<InviteStatus>('idle')
  const checking = ref(false)
  let pending: ReturnType<typeof setTimeout> | null = null

  function cancelPending(): void {
    if (pending !== null) clearTimeout(pending)
    pending = null
  }

  async function check(code: string): Promise<void> {
    checking.value = true
    status.value = 'idle'
    let valid = false
    try {
      valid = await isValid(code)
    } catch {
      // unreachable server or unreadable reply: the code counts as invalid
    }
    status.value = valid ? 'valid' : 'invalid'
    checking.value = false
  }

  function codeChanged(code: string): void {
    cancelPending()
    if (code.length < INVITE_CODE_MIN_LENGTH) {
      status.value = 'idle'
      return
    }
    pending = setTimeout(() => {
      pending = null
      void check(code)
    }, INVITE_CHECK_DELAY_MS)
  }

  return { status, checking, check, codeChanged, cancelPending }
}
