// The agent: one state per page, shared by every view and kept while the
// panel is closed. The event streams of the current run are bound to it by
// one abort controller, so events of an earlier run never reach a later
// one's progress, and nothing of a signed-out user's run arrives after the reset.
import { ref, shallowReactive, shallowRef, toRaw } from 'vue'
import { getAiStream, getAuthHeaders, useApi } from '@/core/client/registries'
import { aiPaths } from './aiEndpoints'
import {
  isPlainObject,
  isTerminalRunState,
  listItems,
  newRunProgress,
  type AgentRunCreate,
  type AgentRunEvent,
  type AgentRunCreated,
  type AgentRunDetail,
  type AgentRunSummary,
  type AgentSession,
  type AgentSessionDetail,
  type AgentTimelineEntry,
  type RunProgress,
  type RunState,
  type SessionTurn,
} from './aiRecords'
import { provideAgentReset } from './assistantSignOut'
import { errorMessage } from './errorMessage'
import { createFrameBatch } from './frameBatch'
import { readLines } from './lineStream'
import { applyRunEvents, timelineFromEntries, toProposedAction } from './runEvents'
import { parseRunEvent } from './streamParsers'

export const MAX_INSTRUCTION = 8000

// One record whose fields are replaced in place, so views bound to it follow.
// Shallow: the timeline and the actions are replaced, never changed in
// place, so the views read them as plain objects instead of wrapping each
// of a run's hundreds of steps in a reactive proxy.
const state = ref<RunProgress>(shallowReactive(newRunProgress()))
const currentRunId = ref<string | null>(null)
const isConnecting = ref(false)
const agentError = ref<string | null>(null)
const sessionId = ref<string | null>(null)
const sessionTurns = ref<SessionTurn[]>([])
const sessions = shallowRef<AgentSession[]>([])
const currentInstruction = ref('')
let runStreams = new AbortController()
let connectAttempt = 0
// The account the state belongs to: a reset moves it on, and an answer
// asked for before that belongs to a signed-out user and is dropped.
let generation = 0
// Moves on whenever the user picks what the state shows (a new run, a
// session, a new session): a resume asked for before that is out of date.
let choice = 0

function setProgress(next: RunProgress): void {
  Object.assign(state.value, next)
}

// Events of the current run's streams wait here, in the order they arrived
// from whichever stream, and are applied together once per frame: a backlog
// of hundreds of events arrives in a few reads, and drawing the timeline
// for each of them would redraw it hundreds of times. One queue for every
// stream of the run, so that overlapping streams still meet the dedupe by
// sequence in one progress record.
let queuedEvents: AgentRunEvent[] = []
const eventFrame = createFrameBatch(applyQueuedEvents)

function applyQueuedEvents(): void {
  if (queuedEvents.length === 0) return
  const events = queuedEvents
  queuedEvents = []
  setProgress(applyRunEvents(toRaw(state.value), events))
}

/** Applies what is queued now; a caller about to read the progress wants it whole. */
function flushRunEvents(): void {
  eventFrame.flushNow()
}

function abortRunStreams(): void {
  runStreams.abort()
  runStreams = new AbortController()
  // What the left streams had delivered belongs to a run no longer shown.
  queuedEvents = []
  eventFrame.cancel()
}

export function resetAgent(): void {
  generation++
  choice++
  abortRunStreams()
  setProgress(newRunProgress())
  currentRunId.value = null
  isConnecting.value = false
  agentError.value = null
  sessionId.value = null
  sessionTurns.value = []
  sessions.value = []
  currentInstruction.value = ''
}
provideAgentReset(resetAgent)

async function createRun(instruction: string): Promise<string | null> {
  agentError.value = null
  if (instruction.trim().length > MAX_INSTRUCTION) {
    agentError.value = `Instruksi terlalu panjang (maks ${MAX_INSTRUCTION} karakter).`
    return null
  }
  const body: AgentRunCreate = { instruction, idempotency_key: crypto.randomUUID() }
  if (sessionId.value !== null) body.conversation_id = sessionId.value
  const asked = generation
  choice++
  try {
    const reply = await useApi().post<AgentRunCreated>(aiPaths.runs, body)
    if (asked !== generation) return null
    flushRunEvents()
    if (currentRunId.value !== null) {
      sessionTurns.value.push({
        instruction: currentInstruction.value,
        narrative: state.value.narrative,
        runState: state.value.runState,
        timeline: [...state.value.timeline],
        runId: currentRunId.value,
        timelineLoaded: true,
      })
    }
    abortRunStreams()
    if (typeof reply.conversation_id === 'string') sessionId.value = reply.conversation_id
    currentRunId.value = reply.id
    currentInstruction.value = instruction
    setProgress({ ...newRunProgress(), runState: reply.state, terminal: isTerminalRunState(reply.state) })
    return reply.id
  } catch (e) {
    if (asked === generation) agentError.value = errorMessage(e, 'Gagal membuat run.')
    return null
  }
}

async function streamRun(runId: string): Promise<void> {
  // A run left behind meanwhile (a sign-out, another run chosen) is not followed.
  if (runId !== currentRunId.value) return
  isConnecting.value = true
  const attempt = ++connectAttempt
  // Only the latest request's answer ends the connecting mark, aborted or not.
  const connected = () => {
    if (attempt === connectAttempt) isConnecting.value = false
  }
  const signal = runStreams.signal
  flushRunEvents()
  let response: Response
  try {
    response = await getAiStream()({
      path: aiPaths.events(runId, state.value.lastEventSequence),
      method: 'GET',
      headers: { ...getAuthHeaders(), Accept: 'text/event-stream' },
      signal,
    })
  } catch (e) {
    connected()
    if (!signal.aborted) agentError.value = errorMessage(e, 'Gagal menghubungi stream.')
    return
  }
  connected()
  if (signal.aborted) return
  if (!response.ok) {
    agentError.value = `Stream gagal (${response.status}).`
    return
  }
  if (!response.body) {
    agentError.value = 'Tidak ada body stream.'
    return
  }
  try {
    await readLines(
      response.body,
      (line) => {
        const event = parseRunEvent(line)
        if (!event) return
        queuedEvents.push(event)
        eventFrame.schedule()
      },
      { flushLast: true, signal },
    )
  } catch (e) {
    if (!signal.aborted) agentError.value = errorMessage(e, 'Stream terputus.')
  } finally {
    // A stream that ended shows its last state at once, not a frame later.
    if (!signal.aborted) flushRunEvents()
  }
}

async function loadRun(runId: string): Promise<void> {
  const chosen = ++choice
  await loadRunUnless(runId, () => chosen !== choice)
}

/** Loads a run unless `outdated` says, once its answer is in, that the user has moved on. */
async function loadRunUnless(runId: string, outdated: () => boolean): Promise<void> {
  const asked = generation
  try {
    const detail = await useApi().get<AgentRunDetail>(aiPaths.run(runId))
    if (asked !== generation || outdated()) return
    const run = isPlainObject(detail?.run) ? detail.run : { state: 'queued' }
    abortRunStreams()
    currentRunId.value = runId
    sessionId.value = typeof run.conversation_id === 'string' ? run.conversation_id : null
    currentInstruction.value = typeof run.instruction === 'string' ? run.instruction : ''
    const pending = (Array.isArray(detail.actions) ? detail.actions : [])
      .filter((a) => isPlainObject(a) && a.state === 'pending')
      .map((a) =>
        toProposedAction({ tool: a.tool_name, risk: a.risk, preview: a.preview_json, expected_version: a.expected_version }, a.sequence),
      )
    setProgress({
      ...newRunProgress(),
      runState: run.state as RunState,
      terminal: isTerminalRunState(run.state),
      proposedActions: pending,
      proposedActionCount: pending.length,
    })
  } catch (e) {
    if (asked === generation && !outdated()) agentError.value = errorMessage(e, 'Gagal memuat run.')
  }
}

/**
 * Resumes the newest unfinished run. A run the user started (or a session
 * chosen) while the answers were on their way wins: the resume then loads
 * nothing and stops nothing.
 */
async function recoverActiveRun(): Promise<string | null> {
  const chosen = choice
  const outdated = () => chosen !== choice
  let runs: AgentRunSummary[]
  try {
    runs = listItems<AgentRunSummary>(await useApi().get(aiPaths.runs, { limit: '5' }))
  } catch {
    return null
  }
  if (outdated()) return null
  const active = runs.find((r) => isPlainObject(r) && !isTerminalRunState(r.state))
  if (!active) return null
  await loadRunUnless(active.id, outdated)
  return !outdated() && currentRunId.value === active.id ? active.id : null
}

async function approveRun(runId: string): Promise<void> {
  const asked = generation
  try {
    await useApi().post(aiPaths.approve(runId), {})
  } catch (e) {
    if (asked === generation) agentError.value = errorMessage(e, 'Gagal menyetujui run.')
  }
}

async function rejectRun(runId: string): Promise<void> {
  const asked = generation
  try {
    await useApi().post(aiPaths.reject(runId), {})
  } catch (e) {
    if (asked === generation) agentError.value = errorMessage(e, 'Gagal menolak run.')
  }
}

async function loadSessions(): Promise<void> {
  const asked = generation
  try {
    const list = listItems<AgentSession>(await useApi().get(aiPaths.sessions, { limit: '30' }))
    if (asked === generation) sessions.value = list
  } catch {
    // The list stays as it was.
  }
}

async function openSession(id: string): Promise<void> {
  agentError.value = null
  const asked = generation
  const chosen = ++choice
  try {
    const detail = await useApi().get<AgentSessionDetail>(aiPaths.session(id))
    // A later choice (another session, a new run) wins over this late answer.
    if (asked !== generation || chosen !== choice) return
    abortRunStreams()
    const runs = Array.isArray(detail?.runs) ? detail.runs : []
    sessionTurns.value = runs.map((r) => ({
      instruction: typeof r.instruction === 'string' ? r.instruction : '',
      narrative: typeof r.narrative === 'string' ? r.narrative : '',
      runState: typeof r.state === 'string' ? r.state : '',
      timeline: [],
      runId: typeof r.run_id === 'string' ? r.run_id : null,
      timelineLoaded: false,
    }))
    sessionId.value = id
    currentRunId.value = null
    currentInstruction.value = ''
    setProgress(newRunProgress())
  } catch (e) {
    if (asked === generation && chosen === choice) agentError.value = errorMessage(e, 'Failed to open session.')
  }
}

async function loadTurnTimeline(index: number): Promise<void> {
  const turn = sessionTurns.value[index]
  if (!turn || !turn.runId || turn.timelineLoaded) return
  const asked = generation
  try {
    const reply = await useApi().get(aiPaths.timeline(turn.runId))
    if (asked !== generation) return
    turn.timeline = timelineFromEntries(turn.runId, listItems<AgentTimelineEntry>(reply))
  } catch {
    // No steps and no retry: the turn says it has none.
  }
  if (asked === generation) turn.timelineLoaded = true
}

async function deleteSession(id: string): Promise<void> {
  const asked = generation
  try {
    await useApi().del(aiPaths.session(id))
    if (asked !== generation) return
    sessions.value = sessions.value.filter((s) => s.id !== id)
    if (sessionId.value === id) startNewSession()
  } catch (e) {
    if (asked === generation) agentError.value = errorMessage(e, 'Failed to delete session.')
  }
}

function startNewSession(): void {
  choice++
  abortRunStreams()
  sessionId.value = null
  sessionTurns.value = []
  currentInstruction.value = ''
  currentRunId.value = null
  agentError.value = null
  setProgress(newRunProgress())
}

export function useAgent() {
  return {
    state,
    currentRunId,
    isConnecting,
    agentError,
    sessionId,
    sessionTurns,
    sessions,
    currentInstruction,
    createRun,
    loadRun,
    recoverActiveRun,
    streamRun,
    approveRun,
    rejectRun,
    loadSessions,
    openSession,
    loadTurnTimeline,
    deleteSession,
    startNewSession,
  }
}
