import { describe, expect, it, vi } from 'vitest'
import { INTAKE_SLICE, takeNoteList } from './noteListIntake'
import { normalizeNoteList } from './noteRecords'
import { serverNote } from './testing/fakeNotesApi'

const many = (n: number) => Array.from({ length: n }, (_, i) => serverNote({ id: `n${i}`, title: `Note ${i}`, version: 1 }))

describe('taking in a list answer', () => {
  it('gives a long answer whole and in order, in several tasks, as the one-pass check does', async () => {
    const answer: unknown[] = many(INTAKE_SLICE * 2 + 500)
    // Duplicates and unusable entries on both sides of a slice boundary.
    answer.splice(INTAKE_SLICE - 1, 0, { id: '' }, null, { ...(answer[5] as object), title: 'second copy' })
    answer.splice(INTAKE_SLICE + 3, 0, 'text', { ...(answer[INTAKE_SLICE + 10] as object) })
    const between = vi.fn(async () => undefined)
    const taken = await takeNoteList(answer, [], between)
    expect(taken).toEqual(normalizeNoteList(answer))
    expect(taken).toHaveLength(INTAKE_SLICE * 2 + 500)
    expect(between).toHaveBeenCalledTimes(2)
    // The page's own next-task wait works where it runs.
    expect(await takeNoteList(answer)).toEqual(taken)
  })

  it('keeps the held object of a note that came back unchanged, and takes the changed ones', async () => {
    const held = many(3)
    const answer = [{ ...held[0] }, { ...held[1], title: 'Renamed' }, { ...held[2], version: 2 }, serverNote({ id: 'new' })]
    const taken = (await takeNoteList(answer, held))!
    expect(taken[0]).toBe(held[0])
    expect(taken.slice(1).every((n, i) => n !== held[i + 1])).toBe(true)
    expect(taken.map((n) => [n.id, n.title, n.version])).toEqual([
      ['n0', 'Note 0', 1],
      ['n1', 'Renamed', 1],
      ['n2', 'Note 2', 2],
      ['new', '', 1],
    ])
  })

  it.each([null, {}, 'list', 3])('answers %j, which is no list, with null', async (answer) => {
    expect(await takeNoteList(answer)).toBeNull()
  })
})
