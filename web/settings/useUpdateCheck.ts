// The footer's update button: what the last check the user asked for found.
import { ref } from 'vue'
import { useUpdater } from '@/core/shell/useUpdater'

export function useUpdateCheck() {
  const updater = useUpdater()
  const checking = ref(false)
  const result = ref<'latest' | 'available' | null>(null)
  const foundVersion = ref('')

  async function runUpdateCheck(): Promise<void> {
    checking.value = true
    result.value = null
    try {
      // Asked for by the user: a release dismissed before is shown again.
      updater.undismiss()
      await updater.checkForUpdate()
      if (updater.updateAvailable.value) {
        result.value = 'available'
        foundVersion.value = updater.latestVersion.value
      } else {
        result.value = 'latest'
      }
    } catch {
      result.value = 'latest'
    } finally {
      checking.value = false
    }
  }

  return { checking, result, foundVersion, runUpdateCheck }
}
