// Keeps a scrolling area at its end as content streams in. One scroll per
// frame however many updates came, so a fast stream forces no layout per chunk.
const pending = new WeakSet<HTMLElement>()

export function scrollToBottom(el: HTMLElement | null): void {
  if (!el || pending.has(el)) return
  pending.add(el)
  requestAnimationFrame(() => {
    pending.delete(el)
    el.scrollTop = el.scrollHeight
  })
}
