// A copy button's check mark: set for a moment after a copy that worked.
import { ref, type Ref } from 'vue'

const COPIED_MS = 2000

export function useCopyFlag(text: () => string): { copied: Ref<boolean>; copy: () => Promise<void> } {
  const copied = ref(false)
  async function copy(): Promise<void> {
    try {
      await navigator.clipboard.writeText(text())
      copied.value = true
      setTimeout(() => (copied.value = false), COPIED_MS)
    } catch {
      // a failed copy shows nothing
    }
  }
  return { copied, copy }
}
