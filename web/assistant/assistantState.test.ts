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

/** An answer the test hands out when it likes. */
function later<T>() {
  let resolve!: (value: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

describe('answers of a signed-out account', () => {
  const previous = {
    conversations: { items: [{ id: 'c-old', title: 'Old question', updated_at: '2026-01-01T00:00:00Z' }] },
    messages: { items: [{ id: 'm-old', conversation_id: 'c-old', role: 'user', content: 'Old question' }] },
    sessions: { items: [{ id: 's-old', title: 'Old session' }] },
    session: { runs: [{ run_id: 'r-old', instruction: 'old instruction', narrative: 'old', state: 'completed' }] },
    runs: { items: [{ id: 'r-old', state: 'awaiting_approval' }] },
    run: { run: { conversation_id: 's-old', instruction: 'old instruction', state: 'awaiting_approval' }, actions: [] },
    created: { id: 'r-old', conversation_id: 's-old', state: 'queued' },
  }
  const chat = () => useAiChat()
  const agent = () => useAgent()
  const untouched = () => {
    expect(aiChatState).toMatchObject({ messages: [], conversations: [], currentConversationId: null, isLoading: false, error: null })
    const a = useAgent()
    expect([a.currentRunId.value, a.sessionId.value, a.currentInstruction.value, a.agentError.value]).toEqual([null, null, '', null])
    expect([a.sessions.value, a.sessionTurns.value]).toEqual([[], []])
    expect(a.state.value).toMatchObject({ runState: 'queued', proposedActions: [], timeline: [] })
  }

  it.each([
    ['the conversation list', () => chat().loadConversations(), 'get', previous.conversations],
    ['a conversation', () => chat().loadMessages('c-old'), 'get', previous.messages],
    ['a failed conversation list', () => chat().loadConversations(), 'get', new Error('HTTP 500')],
    ['the session list', () => agent().loadSessions(), 'get', previous.sessions],
    ['a session', () => agent().openSession('s-old'), 'get', previous.session],
    ['a run', () => agent().loadRun('r-old'), 'get', previous.run],
    ['a new run', () => agent().createRun('old instruction'), 'post', previous.created],
    ['a failed approval', () => agent().approveRun('r-old'), 'post', new Error('HTTP 500')],
  ] as const)('%s arriving after the sign-out leaves the next account’s assistant empty', async (_name, load, method, answer) => {
    const pending = later<unknown>()
    api[method].mockReturnValue(pending.promise)
    const done = load()
    await settle()
    resetAgent()
    resetAiChat()
    if (answer instanceof Error) pending.reject(answer)
    else pending.resolve(answer)
    await done
    await settle()
    untouched()
  })

  it('a resume whose list, then whose run, answers after the sign-out loads nothing and streams nothing', async () => {
    const list = later<unknown>()
    const run = later<unknown>()
    api.get.mockImplementation((path: string) => (path === '/api/ai/agent/runs' ? list.promise : run.promise))
    const resumed = agent().recoverActiveRun()
    await settle()
    resetAgent()
    list.resolve(previous.runs)
    run.resolve(previous.run)
    expect(await resumed).toBeNull()
    untouched()
    await agent().streamRun('r-old')
    expect(streams).toEqual([])
  })

  it('the previous account’s late list does not end the next account’s loading', async () => {
    const old = later<unknown>()
    const fresh = later<unknown>()
    api.get.mockReturnValueOnce(old.promise).mockReturnValueOnce(fresh.promise)
    const first = chat().loadConversations()
    resetAiChat()
    const second = chat().loadConversations()
    old.resolve(previous.conversations)
    await first
    expect(aiChatState).toMatchObject({ isLoading: true, conversations: [] })
    fresh.resolve({ items: [] })
    await second
    expect(aiChatState.isLoading).toBe(false)
  })
})

describe('a resume that answers after the user started a run', () => {
  const older = { run: { conversation_id: 's-old', instruction: 'older', state: 'awaiting_approval' }, actions: [] }
  it.each([
    ['the run list', 'list'],
    ['the older run', 'run'],
  ])('%s answering late leaves the new run, its stream and its session in place', async (_name, late) => {
    const list = later<unknown>()
    const run = later<unknown>()
    api.get.mockImplementation((path: string) => (path === '/api/ai/agent/runs' ? list.promise : run.promise))
    const agent = useAgent()
    const resumed = agent.recoverActiveRun()
    if (late === 'run') {
      list.resolve({ items: [{ id: 'r-older', state: 'awaiting_approval' }] })
      await vi.waitFor(() => expect(api.get).toHaveBeenCalledWith('/api/ai/agent/runs/r-older'))
    }
    api.post.mockResolvedValue({ id: 'r-new', conversation_id: 's-new', state: 'queued' })
    expect(await agent.createRun('new instruction')).toBe('r-new')
    const streaming = agent.streamRun('r-new')
    await vi.waitFor(() => expect(streams).toHaveLength(1))

    list.resolve({ items: [{ id: 'r-older', state: 'awaiting_approval' }] })
    run.resolve(older)
    expect(await resumed).toBeNull()
    expect([agent.currentRunId.value, agent.sessionId.value, agent.currentInstruction.value]).toEqual(['r-new', 's-new', 'new instruction'])
    expect(streams[0].req.signal?.aborted).toBe(false)
    streams[0].body.line({ type: 'done', sequence: 1, payload: { state: 'completed' } })
    streams[0].body.end()
    await streaming
    expect(agent.state.value).toMatchObject({ runState: 'completed', terminal: true })
  })
})
