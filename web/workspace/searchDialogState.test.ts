import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createSearchDialogState, SEARCH_DEBOUNCE_MS } from './searchDialogState'
import { rankSearchAnswer } from './searchResults'

const note = (id: string, title: string, content = '') => ({ id, title, content, type: 'note', parent_id: null })

/** A dialog over a fake server: `runSearch` records the queries, `signals` what each could be called off with. */
function dialog(answer: (q: string) => Promise<ReturnType<typeof note>[]> = async () => []) {
  const runSearch = vi.fn(answer)
  const signals: AbortSignal[] = []
  const state = createSearchDialogState({
    runSearch: async (q, signal) => {
      signals.push(signal)
      return rankSearchAnswer(await runSearch(q), q)
    },
    localNotes: () => [],
  })
  state.show()
  return { state, runSearch, signals }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('search dialog', () => {
  it('asks once, 200 ms after the last key, with the trimmed text', async () => {
    const { state, runSearch } = dialog(async () => [note('a', 'Plan')])
    for (const text of ['p', 'pl', ' pla ']) {
      state.input(text)
      await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1)
    }
    expect(runSearch).not.toHaveBeenCalled()
    expect(state.loading.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(runSearch.mock.calls).toEqual([['pla']])
    expect(state.results.value.map((r) => r.id)).toEqual(['a'])
    expect(state.loading.value).toBe(false)
  })

  it('clears at once and sends nothing when the input is emptied', async () => {
    const { state, runSearch } = dialog()
    state.input('abc')
    state.input('   ')
    expect(state.loading.value).toBe(false)
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS * 2)
    expect(runSearch).not.toHaveBeenCalled()
  })

  it('shows only the answer for the text in the input, whatever order answers arrive in', async () => {
    const pending = new Map<string, (list: ReturnType<typeof note>[]) => void>()
    const { state, signals } = dialog((q) => new Promise((resolve) => pending.set(q, resolve)))
    state.input('old')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    state.input('new')
    // The stale search is called off at the key, before its answer could cost anything.
    expect(signals.map((s) => s.aborted)).toEqual([true])
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    expect(signals.map((s) => s.aborted)).toEqual([true, false])
    pending.get('new')!([note('n', 'new')])
    await vi.advanceTimersByTimeAsync(0)
    pending.get('old')!([note('o', 'old')])
    await vi.advanceTimersByTimeAsync(0)
    expect(state.results.value.map((r) => r.id)).toEqual(['n'])
  })

  it('drops an answer that arrives after the dialog closed', async () => {
    let answer!: (list: ReturnType<typeof note>[]) => void
    const { state, signals } = dialog(() => new Promise((resolve) => (answer = resolve)))
    state.input('x')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    state.close()
    expect(signals[0].aborted).toBe(true)
    answer([note('x', 'x')])
    await vi.advanceTimersByTimeAsync(0)
    state.show()
    expect([state.results.value, state.query.value, state.loading.value]).toEqual([[], '', false])
  })

  it('ends a failed search with no results', async () => {
    const { state } = dialog(async () => {
      throw new TypeError('Failed to fetch')
    })
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    state.input('x')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    expect([state.results.value, state.loading.value]).toEqual([[], false])
  })

  it('moves the selection with the arrows, wrapping, and opens it with Enter', async () => {
    const { state } = dialog(async () => [note('a', 'x'), note('b', 'x'), note('c', 'x')])
    expect([state.key('ArrowDown'), state.key('Enter')]).toEqual([null, null])
    state.input('x')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    state.key('ArrowUp')
    expect(state.key('Enter')).toMatchObject({ id: 'c' })
    state.key('ArrowDown')
    expect(state.key('Enter')).toMatchObject({ id: 'a' })
    expect(state.key('Escape')).toBe('close')
  })
})
