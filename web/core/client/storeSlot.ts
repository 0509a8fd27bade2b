// The page's one hook of a store: its factory defines the store with its
// dependencies at start-up, and callers outside components reach it through
// `get`. A later `create` replaces the earlier hook.
type Hook = () => unknown

export interface StoreSlot<Deps, H extends Hook> {
  /** Defines the store with `deps` and keeps its hook as the page's. */
  create(deps: Deps): H
  /** The store of the kept hook; fails with `missing` before `create`. */
  get(): ReturnType<H>
  /** The dependencies given to the last `create`, or null. */
  deps(): Deps | null
}

export function storeSlot<Deps, H extends Hook>(define: (deps: Deps) => H, missing: string): StoreSlot<Deps, H> {
  let hook: H | null = null
  let given: Deps | null = null
  return {
    create(deps) {
      hook = define(deps)
      given = deps
      return hook
    },
    get() {
      if (!hook) throw new Error(missing)
      return hook() as ReturnType<H>
    },
    deps: () => given,
  }
}
