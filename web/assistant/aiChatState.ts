// The chat: one state per page, shared by every chat view and kept while
// the panel is closed. One answer streams at a time, bound to the chat it
// was asked in: leaving that chat aborts it, and an aborted reader applies
// nothing more.
import { reactive, ref, type Ref } from 'vue'
import { provideAiChatReset } from './assistantSignOut'
import { errorMessage } from './errorMessage'
import { createFrameBatch } from './frameBatch'
import { getAiStream, getAuthHeaders, useApi } from '@/core/client/registries'
import { aiPaths } from './aiEndpoints'
import { listItems, type AiChatRequest, type AiCitation, type AiConversation, type AiMessage } from './aiRecords'
import { readLines } from './lineStream'
import { parseChatEvent } from './streamParsers'

export interface AiChatState {
  messages: AiMessage[]
  conversations: AiConversation[]
  currentConversationId: string | null
  isLoading: boolean
  isStreaming: boolean
  error: string | null
}

const initialChatState = (): AiChatState => ({
  messages: [],
  conversations: [],
  currentConversationId: null,
  isLoading: false,
  isStreaming: false,
  error: null,
})

export const aiChatState: AiChatState = reactive(initialChatState())

let inFlight: AbortController | null = null
// The account the state belongs to: a reset moves it on, and an answer
// asked for before that belongs to a signed-out user and is dropped.
let generation = 0

function abortAnswer(): void {
  if (inFlight) {
    inFlight.abort()
    inFlight = null
  }
  aiChatState.isStreaming = false
}

export function resetAiChat(): void {
  generation++
  abortAnswer()
  Object.assign(aiChatState, initialChatState())
}
provideAiChatReset(resetAiChat)

function message(role: AiMessage['role'], content: string, citations?: AiCitation[]): AiMessage {
  const m: AiMessage = {
    id: crypto.randomUUID(),
    conversation_id: aiChatState.currentConversationId ?? '',
    role,
    content,
    created_at: new Date().toISOString(),
    input_tokens: 0,
    output_tokens: 0,
  }
  if (citations && citations.length > 0) m.citations = citations
  return m
}

export interface AiChat {
  state: AiChatState
  streamingContent: Ref<string>
  loadConversations(): Promise<void>
  loadMessages(id: string): Promise<void>
  deleteConversation(id: string): Promise<void>
  startNewChat(): void
  sendMessage(text: string): Promise<void>
}

export function useAiChat(): AiChat {
  const streamingContent = ref('')

  async function loadConversations(): Promise<void> {
    const asked = generation
    aiChatState.isLoading = true
    try {
      const reply = await useApi().get(aiPaths.conversations, { limit: '50' })
      if (asked === generation) aiChatState.conversations = listItems<AiConversation>(reply)
    } catch (e) {
      if (asked === generation) aiChatState.error = errorMessage(e, 'AI request failed')
    } finally {
      if (asked === generation) aiChatState.isLoading = false
    }
  }

  async function loadMessages(id: string): Promise<void> {
    abortAnswer()
    const asked = generation
    aiChatState.isLoading = true
    aiChatState.currentConversationId = id
    aiChatState.messages = []
    try {
      const reply = await useApi().get(aiPaths.messages(id), { limit: '100' })
      // A later choice of conversation wins over this late answer.
      if (asked === generation && aiChatState.currentConversationId === id) aiChatState.messages = listItems<AiMessage>(reply)
    } catch (e) {
      if (asked === generation) aiChatState.error = errorMessage(e, 'AI request failed')
    } finally {
      if (asked === generation) aiChatState.isLoading = false
    }
  }

  async function deleteConversation(id: string): Promise<void> {
    const asked = generation
    await useApi().del(aiPaths.conversation(id))
    if (asked !== generation) return
    aiChatState.conversations = aiChatState.conversations.filter((c) => c.id !== id)
    if (aiChatState.currentConversationId === id) {
      abortAnswer()
      aiChatState.currentConversationId = null
      aiChatState.messages = []
    }
  }

  function startNewChat(): void {
    abortAnswer()
    aiChatState.currentConversationId = null
    aiChatState.messages = []
    aiChatState.error = null
  }

  async function sendMessage(text: string): Promise<void> {
    if (text.trim() === '' || aiChatState.isStreaming) return
    aiChatState.error = null
    aiChatState.messages.push(message('user', text))
    aiChatState.isStreaming = true
    streamingContent.value = ''
    const controller = new AbortController()
    inFlight = controller
    const signal = controller.signal
    let citations: AiCitation[] = []
    // Chunks come faster than frames; the bubble takes what came once per frame.
    let heldText = ''
    const textFrame = createFrameBatch(() => {
      if (!signal.aborted && heldText !== '') streamingContent.value += heldText
      heldText = ''
    })
    try {
      const body: AiChatRequest = { message: text, conversation_id: aiChatState.currentConversationId }
      const response = await getAiStream()({
        path: aiPaths.chat,
        method: 'POST',
        headers: { ...getAuthHeaders(), 'Content-Type': 'application/json' },
        body,
        signal,
      })
      if (signal.aborted) return
      if (!response.ok) {
        aiChatState.error = `AI request failed (${response.status})`
        return
      }
      if (!response.body) {
        aiChatState.error = 'no response stream'
        return
      }
      await readLines(
        response.body,
        (line) => {
          const event = parseChatEvent(line)
          if (!event) return
          switch (event.type) {
            case 'conversation':
              if (typeof event.id === 'string') aiChatState.currentConversationId = event.id
              break
            case 'chunk':
              if (typeof event.text === 'string' && event.text !== '') {
                heldText += event.text
                textFrame.schedule()
              }
              break
            case 'citations':
              if (Array.isArray(event.notes)) citations = event.notes as AiCitation[]
              break
            case 'error':
              aiChatState.error = typeof event.message === 'string' ? event.message : 'AI request failed'
              break
          }
        },
        { flushLast: false, signal },
      )
      if (signal.aborted) return
      textFrame.flushNow()
      aiChatState.messages.push(message('assistant', streamingContent.value, citations))
      streamingContent.value = ''
      void loadConversations()
    } catch (e) {
      if (signal.aborted) return
      aiChatState.error = errorMessage(e, 'AI request failed')
    } finally {
      // A failed stream keeps the text it brought, as the bubble had it.
      if (signal.aborted) textFrame.cancel()
      else textFrame.flushNow()
      // An aborted answer was cleared by whoever aborted it; a newer one may be streaming now.
      if (inFlight === controller) {
        inFlight = null
        aiChatState.isStreaming = false
      }
      if (signal.aborted) streamingContent.value = ''
    }
  }

  return { state: aiChatState, streamingContent, loadConversations, loadMessages, deleteConversation, startNewChat, sendMessage }
}
