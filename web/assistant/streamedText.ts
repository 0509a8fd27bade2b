// A streamed answer grows by a few words per frame. Held in one text node,
// every frame re-shaped, laid out and painted the whole answer again, so the
// cost of a frame grew with the answer. Here each line of the text is a block
// of its own: a chunk touches only the line it lands in, and the lines above
// it are left alone. Each block keeps its line feed and the box keeps
// `white-space: pre-wrap`, so the box shows the same lines (empty ones
// included), wrapped the same way, and its text content is the answer's
// text unchanged.
import type { Directive } from 'vue'

interface Shown {
  text: string
  /** The text node of the last line while that line has no line feed yet. */
  open: Text | null
}

const shown = new WeakMap<HTMLElement, Shown>()

function redraw(box: HTMLElement): Shown {
  box.textContent = ''
  const state: Shown = { text: '', open: null }
  shown.set(box, state)
  return state
}

/** Shows `text` in `box`, appending what it adds to the text shown before. */
export function showStreamedText(box: HTMLElement, text: string): void {
  let state = shown.get(box)
  if (!state || state.text.length > text.length || !text.startsWith(state.text)) state = redraw(box)
  let added = text.slice(state.text.length)
  state.text = text
  while (added !== '') {
    if (!state.open) {
      const line = document.createElement('div')
      state.open = line.appendChild(document.createTextNode(''))
      box.appendChild(line)
    }
    const end = added.indexOf('\n')
    if (end < 0) {
      state.open.appendData(added)
      return
    }
    state.open.appendData(added.slice(0, end + 1))
    state.open = null
    added = added.slice(end + 1)
  }
}

/** `v-streamed-text="text"`: the element shows the text as `showStreamedText` draws it. */
export const streamedText: Directive<HTMLElement, string> = {
  mounted: (el, { value }) => showStreamedText(el, value),
  updated: (el, { value }) => showStreamedText(el, value),
  unmounted: (el) => {
    shown.delete(el)
  },
}
