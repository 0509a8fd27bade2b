import { describe, expect, it, vi } from 'vitest'
import { afterFrame, framePaced, INTAKE_SLICE, STEP_MS, takeNoteList } from './noteListIntake'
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

describe('waiting for a drawn frame', () => {
  it('goes on in a task after the frame, after the limit where no frame comes, at once in a hidden window', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    try {
      let drawn = false
      const waited = afterFrame(60_000).then(() => (drawn = true))
      await new Promise((r) => setTimeout(r, 5))
      expect(drawn).toBe(false)
      frames.shift()!(0)
      // Not inside the frame's callbacks: those run before it is drawn.
      await Promise.resolve()
      expect(drawn).toBe(false)
      await waited

      let none = false
      const limited = afterFrame(20).then(() => (none = true))
      await new Promise((r) => setTimeout(r, 5))
      expect(none).toBe(false)
      await limited

      // A hidden window is not waited for at all.
      const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
      try {
        frames.length = 0
        await afterFrame(60_000)
        expect(frames).toEqual([])
      } finally {
        visibility.mockRestore()
      }
    } finally {
      vi.unstubAllGlobals()
    }
  })
})

describe('work paced by frames', () => {
  it('takes a burst in steps with a frame drawn after each, also before a new round', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    // Every item taken costs a whole step.
    let clock = 0
    const now = vi.spyOn(performance, 'now').mockImplementation(() => (clock += STEP_MS))
    const draw = async () => {
      await vi.waitFor(() => expect(frames).toHaveLength(1))
      frames.shift()!(0)
      await new Promise((r) => setTimeout(r, 0))
    }
    try {
      const taken: string[] = []
      const steps: string[][] = []
      const paced = framePaced<string>((item) => taken.push(item), () => steps.push([...taken]))
      paced.keep('a')
      paced.keep('b')
      paced.keep('c')
      await vi.waitFor(() => expect(steps).toEqual([['a']]))
      await draw()
      await vi.waitFor(() => expect(steps).toEqual([['a'], ['a', 'b']]))
      await draw()
      await vi.waitFor(() => expect(steps).toHaveLength(3))
      // The round is over once its last frame is drawn; an item kept before that waits for it.
      paced.keep('d')
      await new Promise((r) => setTimeout(r, 5))
      expect(taken).toEqual(['a', 'b', 'c'])
      let settled = false
      const all = paced.settled().then(() => (settled = true))
      await draw()
      await vi.waitFor(() => expect(taken).toEqual(['a', 'b', 'c', 'd']))
      expect(settled).toBe(false)
      await draw()
      await all

      // Cleared before its step, an item is never taken.
      paced.keep('e')
      paced.clear()
      await paced.settled()
      expect(taken).toEqual(['a', 'b', 'c', 'd'])
    } finally {
      now.mockRestore()
      vi.unstubAllGlobals()
    }
  })
})
