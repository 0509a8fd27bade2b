// A text area that grows with its text; the stylesheet caps its height,
// beyond which it scrolls.
import type { Directive } from 'vue'

// The text each area was last fitted to: a component update that left the
// text alone (a streamed answer, say) then costs no forced layout.
const fitted = new WeakMap<HTMLTextAreaElement, string>()

function fit(el: HTMLTextAreaElement): void {
  fitted.set(el, el.value)
  el.style.height = 'auto'
  const style = getComputedStyle(el)
  const borders =
    style.boxSizing === 'border-box' ? (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0) : 0
  el.style.height = `${el.scrollHeight + borders}px`
}

const listeners = new WeakMap<HTMLTextAreaElement, () => void>()

export const autoResize: Directive<HTMLTextAreaElement> = {
  mounted(el) {
    const onInput = () => fit(el)
    listeners.set(el, onInput)
    el.addEventListener('input', onInput)
    fit(el)
  },
  updated(el) {
    if (fitted.get(el) !== el.value) fit(el)
  },
  unmounted(el) {
    const onInput = listeners.get(el)
    if (onInput) el.removeEventListener('input', onInput)
    listeners.delete(el)
  },
}
