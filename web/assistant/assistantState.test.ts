import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { watch } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import { registerAiStream, registerUseApi, type StreamRequest } from '@/core/client/registries'
import { resetAgent, useAgent } from './agentState'
import { aiChatState, resetAiChat, useAiChat } from './aiChatState'

/** A response whose body the test writes line by line, and ends when it likes. */
function openBody() {
  let ctl!: ReadableStreamDefaultController<Uint8Array>
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (ctl = c) })
  const enc = new TextEncoder()
  return {
    response: new Response(body, { status: 200 }),
    /** Several events in one read, as a backlog or a busy stream brings them. */
    lines(events: unknown[]) {
      ctl.enqueue(enc.encode(events.map((e) => `data: ${JSON.stringify(e)}\n`).join('')))
    },
    line(event: unknown) {
      // A reader that was aborted has cancelled the body: what comes later goes nowhere.
      try {
        ctl.enqueue(enc.encode(`data: ${JSON.stringify(event)}\n`))
      } catch {
        /* cancelled */
      }
    },
    end: () => ctl.close(),
  }
}

const api = { get: vi.fn(), post: vi.fn(), del: vi.fn() }
const streams: { req: StreamRequest; body: ReturnType<typeof openBody> }[] = []
const settle = () => new Promise((r) => setTimeout(r, 0))

beforeEach(() => {
  registerUseApi(() => api as unknown as ApiClient)
  registerAiStream(async (req) => {
    const body = openBody()
    streams.push({ req, body })
    return body.response
  })
})

/** A page whose frames the test draws itself; with none drawn it behaves as a hidden window. */
function manualFrames() {
  const frames: FrameRequestCallback[] = []
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
  vi.stubGlobal('cancelAnimationFrame', () => {})
  return () => frames.splice(0).forEach((cb) => cb(performance.now()))
}

afterEach(() => {
  vi.unstubAllGlobals()
  resetAgent()
  resetAiChat()
  streams.length = 0
  vi.resetAllMocks()
})

describe('chat', () => {
  it('asks a new chat with a null id, takes the conversation from the stream and appends even an empty answer', async () => {
    api.get.mockResolvedValue({})
    const chat = useAiChat()
    const done = chat.sendMessage('Hello?')
    await settle()
    expect(streams[0].req.body).toEqual({ message: 'Hello?', conversation_id: null })
    await chat.sendMessage('refused while streaming')
    expect(streams).toHaveLength(1)
    streams[0].body.line({ type: 'conversation', id: 'c1' })
    streams[0].body.end()
    await done
    expect(aiChatState.currentConversationId).toBe('c1')
    expect(aiChatState.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', 'Hello?'],
      ['assistant', ''],
    ])
    expect(aiChatState.isStreaming).toBe(false)
    expect(api.get).toHaveBeenCalledWith('/api/ai/conversations', { limit: '50' })
  })

  it('an answer left behind by a new chat applies nothing more', async () => {
    const chat = useAiChat()
    const done = chat.sendMessage('First')
    await settle()
    streams[0].body.line({ type: 'chunk', text: 'partial' })
    await vi.waitFor(() => expect(chat.streamingContent.value).toBe('partial'))
    chat.startNewChat()
    streams[0].body.line({ type: 'conversation', id: 'late' })
    streams[0].body.line({ type: 'error', message: 'late error' })
    await done
    expect(aiChatState).toMatchObject({ messages: [], currentConversationId: null, error: null, isStreaming: false })
    expect(chat.streamingContent.value).toBe('')
  })
})

describe('streams drawn once per frame', () => {
  it('a chat answer takes the chunks of one read as one change and ends with the whole text', async () => {
    const drawFrame = manualFrames()
    api.get.mockResolvedValue({})
    const chat = useAiChat()
    const shown: string[] = []
    const stop = watch(chat.streamingContent, (t) => shown.push(t), { flush: 'sync' })
    const done = chat.sendMessage('Hi')
    await vi.waitFor(() => expect(streams).toHaveLength(1))
    streams[0].body.lines(Array.from({ length: 50 }, (_, i) => ({ type: 'chunk', text: `${i} ` })))
    await vi.waitFor(() => {
      drawFrame()
      expect(shown).toHaveLength(1)
    })
    const fifty = Array.from({ length: 50 }, (_, i) => `${i} `).join('')
    expect(shown[0]).toBe(fifty)
    streams[0].body.lines([{ type: 'chunk', text: 'end' }])
    streams[0].body.end()
    await done
    stop()
    expect(aiChatState.messages.at(-1)?.content).toBe(`${fifty}end`)
  })

  it('a run applies the events of one read as one change, in order and once each; hidden windows still progress; the end applies at once', async () => {
    const drawFrame = manualFrames()
    const agent = useAgent()
    api.post.mockResolvedValue({ id: 'r1', conversation_id: 's1', state: 'queued' })
    await agent.createRun('go')
    const changes: number[][] = []
    const stop = watch(() => agent.state.value.timeline, (t) => changes.push(t.map((i) => i.sequence)), { flush: 'sync' })
    const done = agent.streamRun('r1')
    await vi.waitFor(() => expect(streams).toHaveLength(1))

    const backlog = Array.from({ length: 300 }, (_, i) => ({ type: 'thinking', sequence: i + 1, payload: { text: `step ${i + 1}` } }))
    streams[0].body.lines([...backlog.slice(0, 200), backlog[10], ...backlog.slice(200)])
    await vi.waitFor(() => {
      drawFrame()
      expect(changes).toHaveLength(1)
    })
    expect(changes[0]).toEqual(backlog.map((e) => e.sequence))

    // No frame drawn: the fallback still applies it.
    streams[0].body.lines([{ type: 'tool_call', sequence: 301, payload: { tool: 'search_notes' } }])
    await vi.waitFor(() => expect(agent.state.value.lastEventSequence).toBe(301))

    streams[0].body.lines([
      { type: 'final', sequence: 302, payload: { narrative: 'Done.' } },
      { type: 'done', sequence: 303, payload: { state: 'completed' } },
    ])
    streams[0].body.end()
    await done
    stop()
    expect(agent.state.value).toMatchObject({ lastEventSequence: 303, narrative: 'Done.', runState: 'completed', terminal: true })
    expect(agent.state.value.timeline).toHaveLength(302)
  })
})

describe('agent', () => {
  it('sends 8000 characters and refuses 8001 without a request; a new session has no conversation_id field', async () => {
    const agent = useAgent()
    api.post.mockResolvedValue({ id: 'r1', conversation_id: 's1', state: 'queued' })
    expect(await agent.createRun(` ${'a'.repeat(8001)} `)).toBeNull()
    expect(agent.agentError.value).toBe('Instruksi terlalu panjang (maks 8000 karakter).')
    expect(api.post).not.toHaveBeenCalled()

    expect(await agent.createRun('a'.repeat(8000))).toBe('r1')
    const [path, body] = api.post.mock.calls[0]
    expect(path).toBe('/api/ai/agent/runs')
    expect(Object.keys(body).sort()).toEqual(['idempotency_key', 'instruction'])
    expect(agent.sessionId.value).toBe('s1')

    api.post.mockResolvedValue({ id: 'r2', conversation_id: 's1', state: 'queued' })
    await agent.createRun('second')
    expect(api.post.mock.calls[1][1]).toMatchObject({ conversation_id: 's1' })
    expect(api.post.mock.calls[1][1].idempotency_key).not.toBe(body.idempotency_key)
    expect(agent.sessionTurns.value.map((t) => [t.runId, t.timelineLoaded])).toEqual([['r1', true]])
  })

  it('resumes after the last applied event, applies overlapping streams once, and drops a replaced run', async () => {
    const agent = useAgent()
    api.post.mockResolvedValue({ id: 'r1', conversation_id: 's1', state: 'queued' })
    await agent.createRun('tag things')
    const first = agent.streamRun('r1')
    await settle()
    expect(streams[0].req.path).toBe('/api/ai/agent/runs/r1/events?after=0')
    for (const [seq, type] of [[1, 'thinking'], [2, 'action_proposed']] as const) streams[0].body.line({ type, sequence: seq, payload: { text: 't', tool: 'add_tag' } })
    await settle()

    const second = agent.streamRun('r1')
    await settle()
    expect(streams[1].req.path).toBe('/api/ai/agent/runs/r1/events?after=2')
    streams[1].body.line({ type: 'thinking', sequence: 2, payload: { text: 'again' } })
    streams[1].body.line({ type: 'thinking', sequence: 3, payload: { text: 'new' } })
    streams[0].body.line({ type: 'thinking', sequence: 3, payload: { text: 'new' } })
    await vi.waitFor(() => expect(agent.state.value.timeline.map((i) => i.sequence)).toEqual([1, 2, 3]))

    agent.startNewSession()
    streams[1].body.line({ type: 'done', sequence: 4, payload: { state: 'completed' } })
    await Promise.all([first, second])
    expect(agent.state.value).toMatchObject({ runState: 'queued', lastEventSequence: 0, timeline: [], terminal: false })
    expect(agent.agentError.value).toBeNull()
  })

  it('a loaded run awaiting approval shows its pending actions before any event', async () => {
    const agent = useAgent()
    api.get.mockResolvedValue({
      run: { conversation_id: 's1', instruction: 'tag', state: 'awaiting_approval' },
      actions: [
        { state: 'pending', sequence: 1, tool_name: 'add_tag', risk: 'mutation', preview_json: 'not an object' },
        { state: 'succeeded', sequence: 2, tool_name: 'add_tag', risk: 'mutation', preview_json: {} },
      ],
    })
    await agent.loadRun('r9')
    expect(agent.state.value).toMatchObject({
      runState: 'awaiting_approval',
      proposedActionCount: 1,
      proposedActions: [{ sequence: 1, tool: 'add_tag', risk: 'mutation', preview: {}, expectedVersion: null }],
      lastEventSequence: 0,
    })
    expect([agent.currentRunId.value, agent.sessionId.value, agent.currentInstruction.value]).toEqual(['r9', 's1', 'tag'])
  })
})
