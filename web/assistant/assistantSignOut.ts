// A sign-out clears the assistant before anything of the next user shows:
// the agent first, then the chat.
import { onSignOut } from '@/core/client/signOutResets'
import { resetAgent } from './agentState'
import { resetAiChat } from './aiChatState'

onSignOut(resetAgent)
onSignOut(resetAiChat)
