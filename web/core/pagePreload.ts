// Loading a page's code before its route is opened: the router loads it
// only once the guard has let the route through.
import type { RouteLocationNormalized, RouteLocationResolved } from 'vue-router'

// The pages loaded on first use, so that their code can be asked for early.
const lazyPages = new WeakSet<object>()

export function lazy<T>(load: () => Promise<T>): () => Promise<T> {
  lazyPages.add(load)
  return load
}

/**
 * Starts loading the code of the route's pages: asked for while the guard
 * waits for the sign-in and the storage, or while a sign-in is sent, it
 * loads beside them.
 */
export function preloadPages(to: RouteLocationNormalized | RouteLocationResolved): void {
  for (const record of to.matched) {
    const load = record.components?.default
    if (typeof load === 'function' && lazyPages.has(load)) void (load as () => Promise<unknown>)().catch(() => undefined)
  }
}
