import { describe, expect, it } from 'vitest'
import { isTerminalRunState, newRunProgress, type AgentRunEvent, type RunProgress } from './aiRecords'
import { applyRunEvent, applyRunEvents, summarizeToolResult, timelineFromEntries } from './runEvents'

const ev = (type: string, sequence: number, payload: Record<string, unknown> = {}): AgentRunEvent => ({ type, run_id: 'r', sequence, payload })
const run = (...events: AgentRunEvent[]): RunProgress => events.reduce(applyRunEvent, newRunProgress())

describe('applyRunEvent', () => {
  it('drops events at or below the resume point, always applies unnumbered ones, and never changes its input', () => {
    const start = run(ev('thinking', 1, { text: 'a' }), ev('thinking', 2, { text: 'b' }))
    const frozen = JSON.stringify(start)
    expect(applyRunEvent(start, ev('thinking', 2, { text: 'again' }))).toBe(start)
    expect(applyRunEvent(start, ev('thinking', 1, { text: 'back' }))).toBe(start)
    const zero = applyRunEvent(applyRunEvent(start, ev('thinking', 0, { text: 'z' })), ev('thinking', 0, { text: 'z' }))
    expect(zero.timeline.map((i) => i.text)).toEqual(['a', 'b', 'z', 'z'])
    expect(zero.lastEventSequence).toBe(2)
    expect(JSON.stringify(start)).toBe(frozen)
  })

  it('applies a batch as the same events one by one would, without changing its input', () => {
    const start = run(ev('thinking', 1, { text: 'a' }))
    const frozen = JSON.stringify(start)
    const batch = [
      ev('thinking', 1, { text: 'again' }),
      ev('tool_call', 2, { tool: 'search_notes', call_id: 'c' }),
      ev('thinking', 0, { text: 'unnumbered' }),
      ev('tool_result', 3, { tool: 'search_notes', call_id: 'c', result: { count: 2 } }),
      ev('tool_result', 3, { tool: 'search_notes', call_id: 'c', result: { count: 9 } }),
      ev('approval_required', 4, { action_count: 1, actions: [{ sequence: 1, tool: 'add_tag' }] }),
      ev('done', 5, { state: 'completed' }),
    ]
    const together = applyRunEvents(start, batch)
    expect(together).toEqual(batch.reduce(applyRunEvent, start))
    expect(together.timeline.map((i) => [i.sequence, i.type])).toEqual([
      [1, 'thinking'],
      [2, 'tool_call'],
      [0, 'thinking'],
      [3, 'tool_result'],
      [4, 'approval_required'],
    ])
    expect(JSON.stringify(start)).toBe(frozen)
    expect(applyRunEvents(start, [ev('thinking', 1)])).toBe(start)
  })

  it('keeps the state for unknown states, and "done" without one only ends the run', () => {
    const planning = run(ev('run_state', 1, { state: 'planning' }))
    const odd = applyRunEvent(planning, ev('run_state', 2, { state: 'paused' }))
    expect([odd.runState, odd.lastEventSequence, odd.timeline]).toEqual(['planning', 2, []])
    const done = applyRunEvent(odd, ev('done', 3, { state: 'sleeping' }))
    expect([done.runState, done.terminal]).toEqual(['planning', true])
    const unknownKind = applyRunEvent(done, ev('heartbeat', 9))
    expect([unknownKind.lastEventSequence, unknownKind.timeline.length]).toEqual([9, 0])
    expect(run(ev('run_state', 1, { state: 'rejected' })).terminal).toBe(true)
  })

  it('fills the proposed actions, leaving out those without a numeric sequence', () => {
    const p = run(
      ev('approval_required', 5, {
        action_count: 3,
        actions: [
          { sequence: 1, tool: 'add_tag', preview: { note: 'A' }, expected_version: 2 },
          { sequence: '2', tool: 'add_tag' },
          { sequence: 3, preview: 'nope', risk: 'high' },
          'junk',
        ],
      }),
    )
    expect(p.runState).toBe('awaiting_approval')
    expect(p.proposedActionCount).toBe(3)
    expect(p.proposedActions).toEqual([
      { sequence: 1, tool: 'add_tag', risk: 'mutation', preview: { note: 'A' }, expectedVersion: 2 },
      { sequence: 3, tool: '', risk: 'high', preview: {}, expectedVersion: null },
    ])
    expect(p.timeline).toEqual([{ sequence: 5, type: 'approval_required', actionSequence: 3 }])
  })

  it('builds every kind of step, cutting long texts', () => {
    const long = 'x'.repeat(1001)
    const p = run(
      ev('thinking', 1, { text: 't'.repeat(401) }),
      ev('tool_call', 2, { tool: 'search_notes', call_id: 'c1' }),
      ev('tool_result', 3, { tool: 'search_notes', call_id: 'c1', result: { count: 3 } }),
      ev('action_proposed', 4, { tool: 'add_tag' }),
      ev('action_state', 5, { tool: 'add_tag', sequence: 1, state: 'succeeded' }),
      ev('action_state', 6, { tool: 'add_tag', sequence: 2, state: 'failed', error: 'Version conflict' }),
      ev('error', 7, {}),
      ev('final', 8, { narrative: long }),
      ev('done', 9, { state: 'partially_completed' }),
    )
    expect(p.timeline.map(({ sequence: _s, ...rest }) => rest)).toEqual([
      { type: 'thinking', text: `${'t'.repeat(400)}...` },
      { type: 'tool_call', tool: 'search_notes', callId: 'c1' },
      { type: 'tool_result', tool: 'search_notes', callId: 'c1', summary: '3 hasil' },
      { type: 'action_proposed', tool: 'add_tag' },
      { type: 'action_state', tool: 'add_tag', actionSequence: 1, summary: 'succeeded' },
      { type: 'action_state', tool: 'add_tag', actionSequence: 2, summary: 'Version conflict' },
      { type: 'error', summary: 'Terjadi kesalahan.' },
      { type: 'final', text: `${'x'.repeat(1000)}...` },
    ])
    expect([p.narrative, p.error, p.errorCode, p.runState, p.terminal]).toEqual([long, 'Terjadi kesalahan.', 'error', 'partially_completed', true])
  })
})

it.each([
  [{ result: { count: 3 } }, '3 hasil'],
  [{ error: 'boom', result: { count: 3 } }, 'boom'],
  [{ result: { error: 'inner' } }, 'inner'],
  [{ result: {} }, ''],
  [{}, ''],
])('summarizeToolResult(%j)', (payload, summary) => {
  expect(summarizeToolResult(payload)).toBe(summary)
})

it('isTerminalRunState holds for the four end states only', () => {
  expect(['completed', 'partially_completed', 'failed', 'rejected', 'executing', 'queued', 'done', ''].map(isTerminalRunState)).toEqual([
    true, true, true, true, false, false, false, false,
  ])
})

it('rebuilds a stored timeline in the order of the reply, entries without payload included', () => {
  const steps = timelineFromEntries('r', [
    { type: 'thinking', sequence: 1, payload: { text: 'a' } },
    { type: 'action_proposed', sequence: 2 },
    { type: 'final', sequence: 3, payload: { narrative: 'end' } },
  ])
  expect(steps.map((s) => [s.type, s.text ?? s.tool])).toEqual([['thinking', 'a'], ['action_proposed', ''], ['final', 'end']])
})
