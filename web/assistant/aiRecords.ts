// The assistant's records as the notes server sends them, and the client's
// own records of a run's progress and a session's history.

export interface AiCitation {
  note_id: string
  title: string
}

export interface AiConversation {
  id: string
  title: string
  updated_at: string
}

export interface AiMessage {
  id: string
  conversation_id: string
  role: 'user' | 'assistant'
  content: string
  citations?: AiCitation[]
  created_at: string
  input_tokens: number
  output_tokens: number
}

export interface AiChatRequest {
  message: string
  conversation_id: string | null
}

export type AiChatEvent =
  | { type: 'conversation'; id: string }
  | { type: 'chunk'; text: string }
  | { type: 'citations'; notes: AiCitation[] }
  | { type: 'error'; message: string }
  | { type?: unknown; [field: string]: unknown }

export const AGENT_RUN_STATES = [
  'queued',
  'planning',
  'awaiting_approval',
  'executing',
  'completed',
  'partially_completed',
  'failed',
  'rejected',
] as const

export type RunState = (typeof AGENT_RUN_STATES)[number]

const RUN_STATES: ReadonlySet<string> = new Set(AGENT_RUN_STATES)
const TERMINAL: ReadonlySet<string> = new Set(['completed', 'partially_completed', 'failed', 'rejected'])

export function isRunState(value: unknown): value is RunState {
  return typeof value === 'string' && RUN_STATES.has(value)
}

export function isTerminalRunState(value: unknown): boolean {
  return typeof value === 'string' && TERMINAL.has(value)
}

export interface AgentRunCreate {
  instruction: string
  conversation_id?: string
  idempotency_key: string
}

export interface AgentRunCreated {
  id: string
  conversation_id?: string
  state: RunState
}

export interface AgentRunSummary {
  id: string
  state: string
}

export interface AgentAction {
  state: string
  sequence: number
  tool_name: string
  risk: string
  preview_json: unknown
  expected_version?: number
}

export interface AgentRunDetail {
  run: { conversation_id?: string | null; instruction?: string; state: string }
  actions?: AgentAction[]
}

export interface AgentTimelineEntry {
  type: string
  sequence: number
  payload?: Record<string, unknown>
}

export interface AgentSession {
  id: string
  title: string
  updated_at: string
}

export interface AgentSessionDetail {
  runs: { run_id: string; instruction: string; narrative: string; state: string }[]
}

export interface AgentRunEvent {
  type: string
  run_id: string
  sequence: number
  payload: Record<string, unknown>
}

export interface TimelineItem {
  sequence: number
  type: string
  text?: string
  tool?: string
  callId?: string
  summary?: string
  actionSequence?: number
}

export type PreviewFields = Record<string, unknown>

export interface ProposedAction {
  sequence: number
  tool: string
  risk: string
  preview: PreviewFields
  expectedVersion: number | null
}

export interface RunProgress {
  runState: RunState
  lastEventSequence: number
  narrative: string
  error: string | null
  errorCode: string | null
  timeline: TimelineItem[]
  proposedActionCount: number
  proposedActions: ProposedAction[]
  terminal: boolean
}

export interface SessionTurn {
  instruction: string
  narrative: string
  runState: string
  timeline: TimelineItem[]
  runId: string | null
  timelineLoaded: boolean
}

export function newRunProgress(): RunProgress {
  return {
    runState: 'queued',
    lastEventSequence: 0,
    narrative: '',
    error: null,
    errorCode: null,
    timeline: [],
    proposedActionCount: 0,
    proposedActions: [],
    terminal: false,
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** The `items` of a list reply; a reply without them is an empty list. */
export function listItems<T>(reply: unknown): T[] {
  if (isPlainObject(reply) && Array.isArray(reply.items)) return reply.items as T[]
  return []
}
