import { beforeEach, describe, expect, it, vi } from 'vitest'

// The reset hook loads with the workspace, the assistant's state only when
// its panel first opens: a sign-out must work in both orders.
beforeEach(() => vi.resetModules())

describe('signing out around a lazily loaded assistant', () => {
  it('signs out cleanly before the assistant ever loaded', async () => {
    const { runSignOutResets } = await import('@/core/client/signOutResets')
    await import('./assistantSignOut')
    const failed = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    runSignOutResets()
    expect(failed).not.toHaveBeenCalled()
    failed.mockRestore()
  })

  it('clears the agent and the chat once they loaded after the hook', async () => {
    const { onSignOut, runSignOutResets } = await import('@/core/client/signOutResets')
    await import('./assistantSignOut')
    // Registered after the assistant's hook: it must see the assistant cleared already.
    const seen: unknown[] = []
    const { useAgent } = await import('./agentState')
    const { aiChatState } = await import('./aiChatState')
    onSignOut(() => seen.push([useAgent().currentInstruction.value, aiChatState.currentConversationId]))

    useAgent().currentInstruction.value = 'tidy my notes'
    aiChatState.currentConversationId = 'c1'
    runSignOutResets()
    expect(seen).toEqual([['', null]])
  })
})
