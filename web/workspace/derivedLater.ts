// Lists derived from the whole note list that the first paint can do
// without (the recent notes): worked out in the task after the list
// changed, so that the sidebar's notebooks are drawn first and no task
// holds both.
import { shallowRef, watch, type ShallowRef } from 'vue'
import { nextTask } from '@/shared/pageTasks'

/** A value that follows `derive(source())` one task behind; call it in a component's setup. */
export function derivedLater<S, T>(source: () => S, derive: (from: S) => T, initial: T): Readonly<ShallowRef<T>> {
  const value = shallowRef(initial)
  let latest: S
  let waiting = false
  watch(
    source,
    (from) => {
      latest = from
      if (waiting) return
      waiting = true
      void nextTask().then(() => {
        waiting = false
        value.value = derive(latest)
      })
    },
    { immediate: true },
  )
  return value
}
