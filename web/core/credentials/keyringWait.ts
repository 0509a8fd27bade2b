// Whether the page is visibly waiting for the credential store: a read that
// answers at once (the usual case) shows nothing, one held up by an unlock
// prompt says what the window waits for.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'
import { useAuthStore } from '../client/authStore'

export const KEYRING_WAIT_SHOWN_AFTER_MS = 400

export function useKeyringWait(): Ref<boolean> {
  const auth = useAuthStore()
  const waiting = ref(false)
  let timer: ReturnType<typeof setTimeout> | null = null
  const stop = watch(
    () => auth.readingKeyring,
    (reading) => {
      if (timer !== null) clearTimeout(timer)
      timer = null
      if (!reading) {
        waiting.value = false
        return
      }
      timer = setTimeout(() => (waiting.value = true), KEYRING_WAIT_SHOWN_AFTER_MS)
    },
    { immediate: true },
  )
  onBeforeUnmount(() => {
    stop()
    if (timer !== null) clearTimeout(timer)
  })
  return waiting
}
