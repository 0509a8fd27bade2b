import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Note } from '@/data/noteRecords'
import type { PagePatch } from './noteRules'
import { createSaveScheduler, SAVE_DELAY_MS } from './saveScheduler'

function setUp(shown = 'a') {
  const sent: { id: string; patch: PagePatch }[] = []
  const answers: ((note: Note | null) => void)[] = []
  const adopted: number[] = []
  const state = { shown }
  const scheduler = createSaveScheduler({
    updateNote: (id, patch) => {
      sent.push({ id, patch })
      return new Promise((resolve) => answers.push(resolve))
    },
    showing: (id) => id === state.shown,
    adoptVersion: (v) => adopted.push(v),
  })
  return { scheduler, sent, answers, adopted, state }
}

const answer = (version: number) => ({ id: 'a', version }) as Note

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('save scheduler', () => {
  it('sends one merged patch a quiet second after the last change', () => {
    const { scheduler, sent } = setUp()
    scheduler.schedule('a', { title: 'T' })
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1)
    scheduler.schedule('a', { content: '<p>x</p>' })
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1)
    scheduler.schedule('a', { content: '<p>xyz</p>' })
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1)
    expect(sent).toEqual([])
    vi.advanceTimersByTime(1)
    expect(sent).toEqual([{ id: 'a', patch: { title: 'T', content: '<p>xyz</p>' } }])
    vi.advanceTimersByTime(5 * SAVE_DELAY_MS)
    expect(sent).toHaveLength(1)
  })

  it('sends the pending patch of the old note at once when another note is changed', () => {
    const { scheduler, sent } = setUp()
    scheduler.schedule('a', { content: '<p>old</p>' })
    scheduler.schedule('b', { title: 'B' })
    expect(sent).toEqual([{ id: 'a', patch: { content: '<p>old</p>' } }])
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    expect(sent[1]).toEqual({ id: 'b', patch: { title: 'B' } })
  })

  it('flushes once and ignores a change without a note', async () => {
    const { scheduler, sent } = setUp()
    scheduler.schedule(null, { title: 'lost on purpose' })
    scheduler.schedule('a', { title: 'T' })
    void scheduler.flush()
    void scheduler.flush()
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    expect(sent).toEqual([{ id: 'a', patch: { title: 'T' } }])
  })

  it('raises the own-save flag while its save is out and adopts the answer only while the note is shown', async () => {
    const { scheduler, answers, adopted, state } = setUp()
    scheduler.schedule('a', { title: 'T' })
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    expect(scheduler.ownSaveInFlight).toBe(true)
    answers[0](answer(4))
    await vi.runAllTimersAsync()
    expect(scheduler.ownSaveInFlight).toBe(false)
    expect(adopted).toEqual([4])

    scheduler.schedule('a', { title: 'U' })
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    state.shown = 'b'
    answers[1](answer(5))
    await vi.runAllTimersAsync()
    expect(adopted).toEqual([4])
  })

  it('lowers the flag when the save fails', async () => {
    const failing = createSaveScheduler({ updateNote: () => Promise.reject(new Error('down')), showing: () => true, adoptVersion: () => undefined })
    failing.schedule('a', { title: 'T' })
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    await vi.runAllTimersAsync()
    expect(failing.ownSaveInFlight).toBe(false)
  })

  it('cancelFor drops only that note\'s pending patch', () => {
    const { scheduler, sent } = setUp()
    scheduler.schedule('a', { title: 'T' })
    scheduler.cancelFor('b')
    expect(scheduler.hasPendingFor('a')).toBe(true)
    scheduler.cancelFor('a')
    expect(scheduler.peek()).toBeNull()
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    expect(sent).toEqual([])
  })
})
