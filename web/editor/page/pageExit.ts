/**
 * Calls `handler` when the page may be about to go away: the window hides
 * (the program may be ended while hidden) or the page is unloaded. Gives back
 * a function that removes the listeners.
 */
export function onPageGoingAway(handler: () => void): () => void {
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') handler()
  }
  window.addEventListener('pagehide', handler)
  document.addEventListener('visibilitychange', onVisibility)
  return () => {
    window.removeEventListener('pagehide', handler)
    document.removeEventListener('visibilitychange', onVisibility)
  }
}
