// How the events of an agent run change its progress. Pure: the input
// record is never changed, so views bound to the old one see a clean swap.
import {
  isPlainObject,
  isRunState,
  isTerminalRunState,
  newRunProgress,
  type AgentRunEvent,
  type AgentTimelineEntry,
  type ProposedAction,
  type RunProgress,
  type TimelineItem,
} from './aiRecords'

export const THINKING_MAX = 400
export const FINAL_STEP_MAX = 1000
export const DEFAULT_RUN_ERROR = 'Terjadi kesalahan.'

const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined)
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined)

/** A text longer than `max` code units keeps its first `max` and "...". */
export function cutText(value: string, max: number): string {
  return value.length > max ? `${value.slice(0, max)}...` : value
}

/** The one-line outcome of a tool call: its error, else its count of results. */
export function summarizeToolResult(payload: Record<string, unknown>): string {
  const error = text(payload.error)
  if (error !== undefined) return error
  if (payload.result !== undefined && payload.result !== null) {
    const result = isPlainObject(payload.result) ? payload.result : {}
    const inner = text(result.error)
    if (inner !== undefined) return inner
    const count = num(result.count)
    if (count !== undefined) return `${count} hasil`
  }
  return ''
}

export function toProposedAction(raw: Record<string, unknown>, sequence: number): ProposedAction {
  return {
    sequence,
    tool: text(raw.tool) ?? '',
    risk: text(raw.risk) ?? 'mutation',
    preview: isPlainObject(raw.preview) ? raw.preview : {},
    expectedVersion: num(raw.expected_version) ?? null,
  }
}

/**
 * Applies events in the order given. A run's backlog is hundreds of events,
 * so the timeline is copied once for the whole batch, not once per step.
 */
export function applyRunEvents(progress: RunProgress, events: Iterable<AgentRunEvent>): RunProgress {
  let next: RunProgress | null = null
  for (const event of events) {
    const seq = event.sequence
    // Two open streams of one run overlap; an event numbered at or below the
    // resume point was applied already. Unnumbered events always apply.
    if (seq > 0 && seq <= (next ?? progress).lastEventSequence) continue
    next ??= { ...progress, timeline: [...progress.timeline] }
    if (seq > 0) next.lastEventSequence = seq
    applyOne(next, event)
  }
  return next ?? progress
}

export function applyRunEvent(progress: RunProgress, event: AgentRunEvent): RunProgress {
  return applyRunEvents(progress, [event])
}

/** One event's change to a progress record the caller owns (its timeline included). */
function applyOne(next: RunProgress, event: AgentRunEvent): void {
  const p = event.payload
  const item = (fields: Omit<TimelineItem, 'sequence' | 'type'>): void => {
    next.timeline.push({ sequence: event.sequence, type: event.type, ...fields })
  }

  switch (event.type) {
    case 'run_state':
      if (isRunState(p.state)) next.runState = p.state
      break
    case 'thinking':
      item({ text: cutText(text(p.text) ?? '', THINKING_MAX) })
      break
    case 'tool_call':
      item({ tool: text(p.tool) ?? '', callId: text(p.call_id) ?? '' })
      break
    case 'tool_result':
      item({ tool: text(p.tool) ?? '', callId: text(p.call_id) ?? '', summary: summarizeToolResult(p) })
      break
    case 'action_proposed':
      item({ tool: text(p.tool) ?? '' })
      break
    case 'approval_required': {
      next.proposedActionCount = num(p.action_count) ?? 0
      const actions = Array.isArray(p.actions) ? p.actions : []
      next.proposedActions = actions
        .filter((a): a is Record<string, unknown> => isPlainObject(a) && num(a.sequence) !== undefined)
        .map((a) => toProposedAction(a, a.sequence as number))
      next.runState = 'awaiting_approval'
      item({ actionSequence: next.proposedActionCount })
      break
    }
    case 'action_state': {
      const fields: Omit<TimelineItem, 'sequence' | 'type'> = { tool: text(p.tool) ?? '', summary: text(p.error) ?? text(p.state) ?? '' }
      const action = num(p.sequence)
      if (action !== undefined) fields.actionSequence = action
      item(fields)
      break
    }
    case 'final':
      next.narrative = text(p.narrative) ?? ''
      item({ text: cutText(next.narrative, FINAL_STEP_MAX) })
      break
    case 'error':
      next.errorCode = text(p.code) ?? 'error'
      next.error = text(p.message) ?? DEFAULT_RUN_ERROR
      item({ summary: next.error })
      break
    case 'done':
      if (isRunState(p.state)) next.runState = p.state
      next.terminal = true
      break
    default:
      break
  }
  if (isTerminalRunState(next.runState)) next.terminal = true
}

/** The steps of a stored run, rebuilt from its timeline entries in the order given. */
export function timelineFromEntries(runId: string, entries: AgentTimelineEntry[]): TimelineItem[] {
  const events = entries
    .filter((entry) => isPlainObject(entry) && typeof entry.type === 'string')
    .map((entry) => ({
      type: entry.type,
      run_id: runId,
      sequence: num(entry.sequence) ?? 0,
      payload: isPlainObject(entry.payload) ? entry.payload : {},
    }))
  return applyRunEvents(newRunProgress(), events).timeline
}
