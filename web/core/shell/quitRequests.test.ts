import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// The shell's end of the bridge: the commands the page posts, answered at once.
let posted: { cmd: string; args: Record<string, unknown> }[]

function installShell(): void {
  window.webkit = {
    messageHandlers: {
      quorin: {
        postMessage: async (text: string) => {
          posted.push(JSON.parse(text))
          return 'null'
        },
      },
    },
  }
}

async function load() {
  return import('./quitRequests')
}

function shellAsksToQuit(): void {
  window.__quorinShell!.dispatch('quit-requested', null)
}

const commands = () => posted.map((p) => p.cmd)

/** Until the page listens: the bridge adds the listener once the shell has answered event.listen. */
async function listening(): Promise<void> {
  await vi.waitFor(() => expect(commands()).toEqual(['event.listen']))
  for (let i = 0; i < 10; i++) await Promise.resolve()
}

beforeEach(() => {
  vi.resetModules()
  posted = []
  delete window.__quorinShell
  installShell()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete window.webkit
})

describe('onQuitRequested', () => {
  it('answers quit_ready once every handler has finished or failed, listening only once', async () => {
    const { onQuitRequested } = await load()
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    let finishSave!: () => void
    const saved = vi.fn()
    onQuitRequested(() => new Promise<void>((resolve) => (finishSave = resolve)).then(saved))
    onQuitRequested(() => {
      throw new Error('disk full')
    })
    const removed = vi.fn()
    onQuitRequested(removed)()
    await listening()
    expect(posted[0].args).toEqual({ event: 'quit-requested' })

    shellAsksToQuit()
    await new Promise((r) => setTimeout(r, 0))
    expect(commands()).not.toContain('quit_ready')

    finishSave()
    await vi.waitFor(() => expect(commands()).toEqual(['event.listen', 'quit_ready']))
    expect(saved).toHaveBeenCalledOnce()
    expect(removed).not.toHaveBeenCalled()
    expect(error).toHaveBeenCalledWith('A quit handler failed:', expect.any(Error))
  })

  it('does not let a handler that never finishes hold the answer back', async () => {
    vi.useFakeTimers()
    const { onQuitRequested, QUIT_HANDLER_LIMIT_MS } = await load()
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    onQuitRequested(() => new Promise<void>(() => undefined))
    await listening()

    shellAsksToQuit()
    await vi.advanceTimersByTimeAsync(QUIT_HANDLER_LIMIT_MS - 1)
    expect(commands()).not.toContain('quit_ready')
    await vi.advanceTimersByTimeAsync(1)
    expect(commands()).toEqual(['event.listen', 'quit_ready'])
  })

  it('does nothing outside the shell', async () => {
    delete window.webkit
    const { onQuitRequested } = await load()
    const handler = vi.fn()
    const unregister = onQuitRequested(handler)
    unregister()
    expect(window.__quorinShell).toBeUndefined()
    expect(handler).not.toHaveBeenCalled()
  })
})
