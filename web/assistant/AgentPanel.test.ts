import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import AgentPanel from './AgentPanel.vue'
import { newRunProgress, type RunProgress } from './aiRecords'

const progress = (fields: Partial<RunProgress>): RunProgress => ({ ...newRunProgress(), ...fields })
const button = (w: ReturnType<typeof mount>, text: RegExp) => w.findAll('button').find((b) => text.test(b.text()))!

describe('AgentPanel', () => {
  it('without action details offers only the rejection, and keeps both buttons off until the run moves on', async () => {
    const w = mount(AgentPanel, { props: { runId: 'r1', state: progress({ runState: 'awaiting_approval', proposedActionCount: 1 }) } })
    expect(w.text()).toContain('1 action will change your notes. Review before approving.')
    expect(w.text()).toContain('Action details are unavailable. Reload before approving.')
    expect(button(w, /Approve/).attributes('disabled')).toBeDefined()
    await button(w, /Reject/).trigger('click')
    expect(w.emitted('reject')).toEqual([['r1']])
    expect(button(w, /Reject/).attributes('disabled')).toBeDefined()
    expect(w.find('[role="group"]').attributes('aria-busy')).toBe('true')

    await w.setProps({ state: progress({ runState: 'rejected', terminal: true, timeline: [{ sequence: 9, type: 'final', text: 'No changes.' }], narrative: 'No changes.' }) })
    expect(w.find('[role="group"]').exists()).toBe(false)
    expect(w.find('.working-dots').exists()).toBe(false)
    expect(w.findAll('.agent-timeline__item')).toHaveLength(0)
    expect(w.find('.ai-markdown').text()).toBe('No changes.')
    expect(w.text()).toContain('Run finished: rejected')
  })

  it('lists the proposed changes with their labels and preview values, and marks the approval as working', async () => {
    const w = mount(AgentPanel, {
      props: {
        runId: 'r1',
        state: progress({
          runState: 'awaiting_approval',
          proposedActionCount: 2,
          proposedActions: [
            { sequence: 1, tool: 'add_tag', risk: 'mutation', preview: { note: 'A', tag: null }, expectedVersion: 1 },
            { sequence: 2, tool: 'archive_all', risk: 'mutation', preview: { body: { x: 'y'.repeat(200) } }, expectedVersion: null },
          ],
        }),
      },
    })
    const entries = w.findAll('.agent-approval__action').map((e) => e.text())
    expect(entries[0]).toBe('Add tagnote: Atag: —')
    expect(entries[1]).toMatch(/^archive_allbody: \{"x":"y+…$/)
    expect(entries[1].length).toBe('archive_allbody: '.length + 161)
    await button(w, /Approve/).trigger('click')
    expect(w.emitted('approve')).toEqual([['r1']])
    expect(button(w, /Working…/).attributes('disabled')).toBeDefined()
  })

  it('shows the working line only while a followed run queues, plans or applies', () => {
    const line = (runState: RunProgress['runState'], runId: string | null = 'r1') =>
      mount(AgentPanel, { props: { runId, state: progress({ runState }) } }).find('.agent-panel__working').text()
    expect(line('planning')).toBe('Planning…')
    expect(line('executing')).toBe('Applying changes…')
    expect(mount(AgentPanel, { props: { runId: null, state: progress({}) } }).find('.agent-panel__working').exists()).toBe(false)
  })
})
