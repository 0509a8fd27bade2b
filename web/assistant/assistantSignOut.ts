// A sign-out clears the assistant before anything of the next user shows:
// the agent first, then the chat. This module loads with the application, so
// the resets keep their place among the others however late the assistant's
// own code arrives; its state modules hand their resets over when they load,
// and an assistant that never loaded has nothing to clear.
import { onSignOut } from '@/core/client/signOutResets'

let resetAgent: (() => void) | null = null
let resetAiChat: (() => void) | null = null

export function provideAgentReset(reset: () => void): void {
  resetAgent = reset
}

export function provideAiChatReset(reset: () => void): void {
  resetAiChat = reset
}

onSignOut(() => resetAgent?.())
onSignOut(() => resetAiChat?.())
