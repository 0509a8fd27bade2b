import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { baseOf, type NoteBase } from '@/data/noteBase'
import type { Note } from '@/data/noteRecords'
import type { PagePatch } from './noteRules'
import { createSaveScheduler, DRAFT_DELAY_MS, SAVE_DELAY_MS, SAVE_MAX_WAIT_MS } from './saveScheduler'

const pageBase: NoteBase = { version: 3, title: 't', content: 'c' }

function setUp(shown = 'a') {
  const sent: { id: string; patch: PagePatch; base: NoteBase }[] = []
  const answers: ((note: Note | null) => void)[] = []
  const answered: { sent: PagePatch; version: number }[] = []
  const drafts: { id: string; patch: PagePatch }[] = []
  const draftBases: number[] = []
  const dropped: string[] = []
  const state = { shown }
  const scheduler = createSaveScheduler({
    updateNote: (id, patch, base) => {
      sent.push({ id, patch, base })
      return new Promise((resolve) => answers.push(resolve))
    },
    baseOf: () => pageBase,
    showing: (id) => id === state.shown,
    saved: (_, patch, note) => answered.push({ sent: patch, version: note.version }),
    keepDraft: (id, patch, base) => {
      drafts.push({ id, patch })
      draftBases.push(base.version)
    },
    dropDraft: (id) => dropped.push(id),
  })
  return { scheduler, sent, answers, answered, drafts, draftBases, dropped, state }
}

const answer = (version: number, fields: Partial<Note> = {}) => ({ id: 'a', version, title: '', content: '', ...fields }) as Note
const settle = () => vi.advanceTimersByTimeAsync(0)

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('save scheduler', () => {
  it('sends one merged patch a quiet second after the last change, over the base the text was built on', async () => {
    const { scheduler, sent } = setUp()
    scheduler.schedule('a', { title: 'T' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1)
    scheduler.schedule('a', { content: '<p>x</p>' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1)
    expect(sent).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(sent).toEqual([{ id: 'a', patch: { title: 'T', content: '<p>x</p>' }, base: pageBase }])
    await vi.advanceTimersByTimeAsync(5 * SAVE_DELAY_MS)
    expect(sent).toHaveLength(1)
  })

  it('saves continuous typing at least every few seconds', async () => {
    const { scheduler, sent, answers } = setUp()
    for (let t = 0; t < 10_000; t += 300) {
      scheduler.schedule('a', { content: `<p>${t}</p>` })
      await vi.advanceTimersByTimeAsync(300)
      for (const resolve of answers.splice(0)) resolve(answer(4))
    }
    expect(sent.length).toBeGreaterThanOrEqual(Math.floor(10_000 / SAVE_MAX_WAIT_MS))
  })

  it('sends the pending patch of the old note at once when another note is changed', async () => {
    const { scheduler, sent } = setUp()
    scheduler.schedule('a', { content: '<p>old</p>' })
    scheduler.schedule('b', { title: 'B' })
    await settle()
    expect(sent).toEqual([{ id: 'a', patch: { content: '<p>old</p>' }, base: pageBase }])
  })

  it('sends the next save of a note only once the one before is answered, over the version that answer gave', async () => {
    const { scheduler, sent, answers, answered } = setUp()
    scheduler.schedule('a', { content: '<p>1</p>' })
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    scheduler.schedule('a', { content: '<p>12</p>' })
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    void scheduler.sendNow('a', { title: 'T', content: '<p>123</p>' })
    await settle()
    expect(sent).toHaveLength(1)
    expect(scheduler.savingFor('a')).toBe(true)
    answers[0](answer(4, { content: '<p>1</p>' }))
    await settle()
    expect(sent.map((s) => s.base.version)).toEqual([3, 4])
    answers[1](answer(5, { content: '<p>12</p>' }))
    await settle()
    expect(sent.map((s) => s.base)).toEqual([pageBase, baseOf(answer(4, { content: '<p>1</p>' })), baseOf(answer(5, { content: '<p>12</p>' }))])
    answers[2](answer(6, { title: 'T', content: '<p>123</p>' }))
    await settle()
    expect(answered.map((a) => a.version)).toEqual([4, 5, 6])
    expect(scheduler.savingFor('a')).toBe(false)
  })

  it.each([
    { when: 'typed while the save was out', typedBeforeAnswer: true },
    { when: 'typed after it was answered', typedBeforeAnswer: false },
  ])('the next save goes over the version the last answer gave, with a page that never took it ($when)', async ({ typedBeforeAnswer }) => {
    const { scheduler, sent, answers, draftBases } = setUp()
    scheduler.schedule('a', { content: '<p>1</p>' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    if (typedBeforeAnswer) scheduler.schedule('a', { content: '<p>12</p>' })
    answers[0](answer(4, { content: '<p>1</p>' }))
    await settle()
    if (!typedBeforeAnswer) scheduler.schedule('a', { content: '<p>12</p>' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    // The second save, and the draft that keeps its text, are built over version 4, not the page's 3.
    expect(sent.map((s) => s.base.version)).toEqual([3, 4])
    expect(draftBases.at(-1)).toBe(4)
    answers[1](answer(5, { content: '<p>12</p>' }))
    await settle()
    scheduler.schedule('a', { content: '<p>123</p>' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    expect(sent.map((s) => s.base.version)).toEqual([3, 4, 5])
  })

  it('after an answer holding more than was sent, the next save goes over the page\'s own base', async () => {
    const { scheduler, sent, answers } = setUp()
    scheduler.schedule('a', { content: '<p>1</p>' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    answers[0](answer(4, { content: '<p>1</p><p>theirs</p>' }))
    await settle()
    scheduler.schedule('a', { content: '<p>12</p>' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    expect(sent.map((s) => s.base.version)).toEqual([3, 3])
  })

  it('answers go to the page only while it shows the note; a failed save ends the saving', async () => {
    const { scheduler, answers, answered, state } = setUp()
    scheduler.schedule('a', { title: 'T' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    state.shown = 'b'
    answers[0](answer(4))
    await settle()
    expect(answered).toEqual([])

    const failing = createSaveScheduler({ updateNote: () => Promise.reject(new Error('down')), baseOf: () => pageBase, showing: () => true, saved: () => undefined })
    failing.schedule('a', { title: 'T' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    await settle()
    expect(failing.savingFor('a')).toBe(false)
  })

  it('writes the unsent text as a draft soon after a change, and drops it once a save of that text ended', async () => {
    const { scheduler, drafts, dropped, answers } = setUp()
    scheduler.schedule('a', { content: '<p>x</p>' })
    await vi.advanceTimersByTimeAsync(DRAFT_DELAY_MS + 300)
    expect(drafts).toEqual([{ id: 'a', patch: { content: '<p>x</p>' } }])
    scheduler.schedule('a', { content: '<p>xy</p>' })
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    expect(drafts.at(-1)).toEqual({ id: 'a', patch: { content: '<p>xy</p>' } })
    // Typed while the save is out: the draft stays for the newer text.
    scheduler.schedule('a', { content: '<p>xyz</p>' })
    answers[0](answer(4, { content: '<p>xy</p>' }))
    await settle()
    expect(dropped).toEqual([])
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    answers[1](answer(5, { content: '<p>xyz</p>' }))
    await settle()
    expect(dropped).toEqual(['a'])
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
