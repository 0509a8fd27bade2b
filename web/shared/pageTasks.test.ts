import { describe, expect, it, vi } from 'vitest'
import { afterFrame, framePaced, STEP_MS } from './pageTasks'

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
