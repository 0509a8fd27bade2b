import { onBeforeUnmount, onMounted } from 'vue'

/** Calls `close` on Escape anywhere in the window while `isOpen` holds, as overlays are closed. */
export function useEscapeToClose(isOpen: () => boolean, close: () => void): void {
  const onKeydown = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !isOpen()) return
    e.preventDefault()
    close()
  }
  onMounted(() => window.addEventListener('keydown', onKeydown))
  onBeforeUnmount(() => window.removeEventListener('keydown', onKeydown))
}
