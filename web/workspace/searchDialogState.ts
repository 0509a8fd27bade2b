// The search dialog's state: a query sent 200 ms after the last key, the
// answer's hits named into results, and a keyboard selection. Only the
// answer for the text now in the input is shown: answers may come back out
// of order, and one that arrives after the text changed or the dialog
// closed is dropped. Its request is called off then too, so that a stale
// broad answer is neither read nor ranked.
import { ref, shallowRef } from 'vue'
import { moveSelection, nameNotebooks, type FoundNote, type SearchedNote, type SearchResult } from './searchResults'

export const SEARCH_DEBOUNCE_MS = 200

export interface SearchDialogDeps {
  /**
   * The hits of the server's answer for a trimmed query, ranked; rejects
   * when the request fails, and once `signal` fires.
   */
  runSearch(query: string, signal: AbortSignal): Promise<readonly FoundNote[]>
  /** The local notes list, for notebook names. */
  localNotes(): readonly SearchedNote[]
}

export function createSearchDialogState(deps: SearchDialogDeps) {
  const open = ref(false)
  const query = ref('')
  const results = shallowRef<SearchResult[]>([])
  const loading = ref(false)
  const selected = ref(0)
  let timer: ReturnType<typeof setTimeout> | null = null
  let latest = 0
  let inFlight: AbortController | null = null

  function cancelTimer(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  /** Calls off the pending search, if any: its answer is no longer wanted. */
  function supersede(): void {
    cancelTimer()
    latest += 1
    inFlight?.abort()
    inFlight = null
  }

  function reset(): void {
    supersede()
    query.value = ''
    results.value = []
    loading.value = false
    selected.value = 0
  }

  function show(): void {
    reset()
    open.value = true
  }

  function close(): void {
    reset()
    open.value = false
  }

  async function search(q: string, mine: number): Promise<void> {
    const controller = (inFlight = new AbortController())
    let found: SearchResult[] = []
    try {
      found = nameNotebooks(await deps.runSearch(q, controller.signal), deps.localNotes())
    } catch (e) {
      if (!controller.signal.aborted) console.warn('Search failed:', e)
    }
    if (mine !== latest) return
    inFlight = null
    results.value = found
    loading.value = false
  }

  function input(text: string): void {
    query.value = text
    supersede()
    const q = text.trim()
    if (!q) {
      results.value = []
      loading.value = false
      return
    }
    loading.value = true
    selected.value = 0
    const mine = latest
    timer = setTimeout(() => {
      timer = null
      void search(q, mine)
    }, SEARCH_DEBOUNCE_MS)
  }

  /** Moves the selection; gives the result that the key opens, if any. */
  function key(name: string): SearchResult | 'close' | null {
    const count = results.value.length
    if (name === 'ArrowDown' || name === 'ArrowUp') {
      selected.value = moveSelection(selected.value, name === 'ArrowDown' ? 1 : -1, count)
      return null
    }
    if (name === 'Enter') return results.value[selected.value] ?? null
    if (name === 'Escape') return 'close'
    return null
  }

  return { open, query, results, loading, selected, show, close, input, key }
}

export type SearchDialogState = ReturnType<typeof createSearchDialogState>
