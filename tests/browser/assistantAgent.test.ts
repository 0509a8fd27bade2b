import type { Page } from 'playwright-core'
import { describe, expect, it, vi } from 'vitest'
import { browserSuite, eventually } from './harness'
import { agentInput, instruct, openAgent, openAssistant, panel, switches } from './assistantSupport'
import { section, seed, sent } from './workspaceSupport'

// Each test walks a whole conversation or run through the interface: on a
// loaded machine that takes longer than the layer's default allows.
vi.setConfig({ testTimeout: 150_000 })

const suite = browserSuite()
const api = () => suite.servers.api

type Data = { tags: { id: string; name: string }[]; noteTags: { note_id: string; tag_id: string }[] }
const data = () => api().data as Data
const tagged = (name: string) => {
  const tag = data().tags.find((t) => t.name === name)
  return tag ? data().noteTags.filter((l) => l.tag_id === tag.id).map((l) => l.note_id) : []
}

const approval = (page: Page) => panel(page).getByRole('group', { name: /will change your notes/ })
const steps = (page: Page) => panel(page).locator('.agent-turn--current .agent-timeline__item')
const finished = (page: Page, state: string) => panel(page).locator('.agent-turn--current').getByText(`Run finished: ${state}`).waitFor()

function seedInvoices() {
  return [
    seed(api()).note({ title: 'March invoice', content: '<p>Invoice 12 for March.</p>' }),
    seed(api()).note({ title: 'Supplier', content: '<p>Their invoices come monthly.</p>' }),
    seed(api()).note({ title: 'Groceries', content: '<p>milk and bread</p>' }),
  ]
}

/** The step labels, each sequence once: a step shown twice fails here. */
async function stepLabels(page: Page): Promise<string[]> {
  return steps(page).allTextContents()
}

describe('agent runs', () => {
  it('proposes tag changes, applies them once approved, and the sidebar shows the tagged notes', async () => {
    const [march, supplier] = seedInvoices()
    const { page } = await openAssistant(suite)
    await openAgent(page)
    await panel(page).getByText('Let the agent work on your notes.').waitFor()

    await instruct(page, 'Tag every note that mentions invoices with finance')
    await approval(page).waitFor()
    expect(await agentInput(page).isDisabled()).toBe(true)
    expect(await panel(page).getByRole('button', { name: 'Running' }).isDisabled()).toBe(true)
    expect(await approval(page).locator('p').first().textContent()).toContain('2 actions will change your notes. Review before approving.')
    const entries = await approval(page).locator('li').allInnerTexts()
    expect(entries.map((e) => e.replace(/\s+/g, ' ').trim())).toEqual([
      'Add tag note: March invoice tag: finance',
      'Add tag note: Supplier tag: finance',
    ])
    const body = sent(api(), 'POST', '/api/ai/agent/runs')[0].body as Record<string, unknown>
    expect(Object.keys(body).sort()).toEqual(['idempotency_key', 'instruction'])

    const tagLoads = sent(api(), 'GET', '/api/tags').length
    await approval(page).getByRole('button', { name: 'Approve' }).click()
    await finished(page, 'completed')
    expect(tagged('finance').sort()).toEqual([march.id, supplier.id].sort())
    expect(await stepLabels(page)).toEqual([
      expect.stringContaining('Reading the instruction'),
      expect.stringContaining('Call: search_notes'),
      expect.stringContaining('search_notes: 2 hasil'),
      expect.stringContaining('Proposed: add_tag'),
      expect.stringContaining('Proposed: add_tag'),
      expect.stringContaining('Approval required (2 actions)'),
      expect.stringContaining('add_tag #1: succeeded'),
      expect.stringContaining('add_tag #2: succeeded'),
    ])
    await panel(page).locator('.agent-turn--current .ai-markdown strong', { hasText: 'finance' }).waitFor()

    // The host reloaded notes and tags: the new tag filters the sidebar to the two notes.
    await eventually(() => sent(api(), 'GET', '/api/tags').length > tagLoads)
    await panel(page).getByRole('button', { name: 'Close' }).click()
    await page.locator('.tag-toggle').click()
    await page.locator('.tag-row', { hasText: 'finance' }).click()
    await eventually(async () => (await section(page, 'Filtered Pages')).sort().join() === 'March invoice,Supplier')
  })

  it('a rejection shows even when the server closed the stream while waiting, and the earlier run becomes a turn', async () => {
    seedInvoices()
    switches(api(), { agent: ['end-at-approval', 'crlf', 'last-line-unterminated'] })
    const { page } = await openAssistant(suite)
    await openAgent(page)
    await instruct(page, 'create a note called Weekly review')
    await approval(page).getByRole('button', { name: 'Approve' }).click()
    await finished(page, 'completed')

    await instruct(page, 'Tag notes about groceries with food')
    await approval(page).waitFor()
    expect(await approval(page).locator('p').first().textContent()).toContain('1 action will change your notes.')
    await approval(page).getByRole('button', { name: 'Reject' }).click()
    await finished(page, 'rejected')
    expect(tagged('food')).toEqual([])
    expect(data().tags.some((t) => t.name === 'food')).toBe(false)
    const runs = sent(api(), 'POST', '/api/ai/agent/runs')
    expect((runs[1].body as { conversation_id: string }).conversation_id).toBe((api().data as { ai: { sessions: { id: string }[] } }).ai.sessions[0].id)

    const turn = panel(page).locator('.agent-turn:not(.agent-turn--current)')
    expect(await turn.locator('.agent-turn__instruction').textContent()).toBe('create a note called Weekly review')
    expect(await turn.getByText('Run finished: completed').count()).toBe(1)
    await turn.getByRole('button', { name: 'Show steps' }).click()
    expect(await turn.locator('.agent-timeline__item').last().textContent()).toContain('create_note #1: succeeded')
    expect(await agentInput(page).isDisabled()).toBe(false)
  })

  it('after a reload mid-run it recovers the run, resumes it, and shows no step twice', async () => {
    seedInvoices()
    // Every reopened stream replays from the start: the client must drop what it applied already.
    switches(api(), { agent: ['ignore-after'] })
    const { page } = await openAssistant(suite)
    await openAgent(page)
    await instruct(page, 'Tag every note that mentions invoices with finance')
    await approval(page).waitFor()
    const before = await stepLabels(page)
    expect(sent(api(), 'GET', '/api/ai/agent/runs')).toHaveLength(1)

    await page.reload()
    await page.locator('.note-tree .pages-label').waitFor()
    await page.keyboard.press('Control+j')
    await openAgent(page)
    await approval(page).waitFor()
    expect(await panel(page).locator('.agent-turn--current .agent-turn__instruction').textContent()).toBe(
      'Tag every note that mentions invoices with finance',
    )
    await eventually(async () => (await stepLabels(page)).length === before.length)
    expect(await stepLabels(page)).toEqual(before)
    expect(sent(api(), 'GET', '/api/ai/agent/runs')).toHaveLength(2)

    await approval(page).getByRole('button', { name: 'Approve' }).click()
    await finished(page, 'completed')
    const after = await stepLabels(page)
    expect(after.slice(0, before.length)).toEqual(before)
    expect(after.slice(before.length)).toEqual([expect.stringContaining('add_tag #1: succeeded'), expect.stringContaining('add_tag #2: succeeded')])
    // Closing and reopening the panel does not look for a run to resume again.
    await panel(page).getByRole('button', { name: 'Close' }).click()
    await page.keyboard.press('Control+j')
    await openAgent(page)
    expect(sent(api(), 'GET', '/api/ai/agent/runs')).toHaveLength(2)
  })

  it('lists, reopens and deletes sessions; an over-long instruction is refused', async () => {
    seedInvoices()
    const { page } = await openAssistant(suite)
    await openAgent(page)
    await instruct(page, 'tidy up')
    await finished(page, 'completed')

    await agentInput(page).fill('x'.repeat(8001))
    await agentInput(page).press('Control+Enter')
    await panel(page).getByText('Instruksi terlalu panjang (maks 8000 karakter).').waitFor()
    expect(await agentInput(page).inputValue()).toBe('')
    expect(sent(api(), 'POST', '/api/ai/agent/runs')).toHaveLength(1)

    await panel(page).getByRole('button', { name: 'New session' }).click()
    await panel(page).getByText('Let the agent work on your notes.').waitFor()
    await panel(page).getByRole('button', { name: 'History' }).click()
    await panel(page).getByRole('button', { name: /^tidy up/ }).click()
    const turn = panel(page).locator('.agent-turn')
    await turn.getByText('Run finished: completed').waitFor()
    await turn.getByRole('button', { name: 'Show steps' }).click()
    await turn.locator('.agent-timeline__item').first().waitFor()
    await turn.getByRole('button', { name: 'Hide steps' }).click()
    await turn.getByRole('button', { name: 'Show steps' }).click()
    expect(sent(api(), 'GET', /\/timeline$/)).toHaveLength(1)

    page.on('dialog', (d) => void d.accept())
    await panel(page).getByRole('button', { name: 'History' }).click()
    await panel(page).getByRole('button', { name: 'Delete session' }).click()
    await panel(page).getByText('No sessions yet.').waitFor()
    await panel(page).getByText('Let the agent work on your notes.').waitFor()
  })
})
