import { onBeforeUnmount, ref } from 'vue'

/** A flag that turns itself off `ms` after each `show`; a new show restarts the time. */
export function useTimedFlag(ms: number) {
  const on = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined
  function show(): void {
    clearTimeout(timer)
    on.value = true
    timer = setTimeout(() => (on.value = false), ms)
  }
  onBeforeUnmount(() => clearTimeout(timer))
  return { on, show }
}
