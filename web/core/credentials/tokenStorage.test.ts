import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// The shell's credential store: what it holds, and the reads the page asked for.
let held: Record<string, string>
let reads: string[]
let refusing: boolean

beforeEach(() => {
  vi.resetModules()
  held = { access_token: 'a1', refresh_token: 'r1' }
  reads = []
  refusing = false
  window.webkit = {
    messageHandlers: {
      quorin: {
        postMessage: async (text: string) => {
          const { cmd, args } = JSON.parse(text) as { cmd: string; args: { entry: string; value?: string } }
          if (cmd === 'token.read') {
            reads.push(args.entry)
            if (refusing) throw new Error('locked')
            return JSON.stringify(held[args.entry] ?? null)
          }
          if (cmd === 'token.write') held[args.entry] = args.value!
          if (cmd === 'token.remove') delete held[args.entry]
          return 'null'
        },
      },
    },
  }
})

afterEach(() => {
  delete window.webkit
})

describe('the tokens read as the page starts', () => {
  it('serve the first read of each token once; later reads ask the store again', async () => {
    const tokens = await import('./tokenStorage')
    tokens.readTokensEarly()
    tokens.readTokensEarly()
    expect(reads).toEqual(['access_token', 'refresh_token'])
    held.access_token = 'a2'
    expect(await tokens.readToken('access_token')).toBe('a1')
    expect(await tokens.readToken('refresh_token')).toBe('r1')
    expect(reads).toHaveLength(2)
    expect(await tokens.readToken('access_token')).toBe('a2')
    expect(reads).toHaveLength(3)
  })

  it('are dropped by a write or removal on the page, so no reader gets the tokens they replaced', async () => {
    const tokens = await import('./tokenStorage')
    tokens.readTokensEarly()
    await tokens.writeToken('access_token', 'new')
    expect(await tokens.readToken('access_token')).toBe('new')

    tokens.readTokensEarly()
    await tokens.removeToken('refresh_token')
    expect(await tokens.readToken('refresh_token')).toBeNull()
  })

  it('pass a refusal to the reader that takes it', async () => {
    const tokens = await import('./tokenStorage')
    refusing = true
    tokens.readTokensEarly()
    await expect(tokens.readToken('access_token')).rejects.toBe('locked')
  })
})
