import type { Page } from 'playwright-core'
import { describe, expect, it, vi } from 'vitest'
import { browserSuite, eventually } from './harness'
import { instruct, openAgent, panel } from './assistantSupport'
import { editorOf, openSignedIn, seed, sent } from './workspaceSupport'

// A whole run through the interface: on a loaded machine that takes longer than the layer's default.
vi.setConfig({ testTimeout: 150_000 })

const suite = browserSuite()
const api = () => suite.servers.api

type StoredNote = { id: string; content: string; version: number; updated_at: string }
const chips = (page: Page) => page.locator('.note-body .tag-chip')
const approval = (page: Page) => panel(page).getByRole('group', { name: /will change your notes/ })

/** The open note "March invoice" with the agent waiting for approval to tag it; the run also rewrites its text on the server. */
async function runAwaitingApproval(): Promise<{ page: Page; march: { id: string } }> {
  const march = seed(api()).note({ title: 'March invoice', content: '<p>Invoice 12 for March.</p>' })
  const { page } = await openSignedIn(suite)
  await page.goto(`${suite.servers.app}/notes/${march.id}`)
  await editorOf(page).getByText('Invoice 12 for March.').waitFor()
  await page.keyboard.press('Control+j')
  await openAgent(page)
  await instruct(page, 'Tag every note that mentions invoices with finance')
  await approval(page).waitFor()
  // As if the run's own step had rewritten the note: its planned change expects the new version.
  api().seed((data: { notes: StoredNote[]; ai: { runs: { actions?: { expected_version: number }[] }[] } }) => {
    const note = data.notes.find((n) => n.id === march.id)!
    note.content = '<p>Invoice 12 for March, paid.</p>'
    note.version += 1
    note.updated_at = new Date().toISOString()
    for (const run of data.ai.runs) for (const action of run.actions ?? []) action.expected_version = note.version
  })
  return { page, march }
}

describe('an agent run that changed notes', () => {
  it('shows the open note’s new tag and text once it ends, without reopening the note', async () => {
    const { page } = await runAwaitingApproval()
    expect(await chips(page).count()).toBe(0)
    await approval(page).getByRole('button', { name: 'Approve' }).click()
    await chips(page).filter({ hasText: 'finance' }).waitFor()
    await editorOf(page).getByText('Invoice 12 for March, paid.').waitFor()
  })

  it('leaves text typed in the open note and not yet sent on screen', async () => {
    const { page, march } = await runAwaitingApproval()
    // The save of the typing stays on its way while the run ends.
    api().setFault({ method: 'PUT', pathPrefix: `/api/notes/${march.id}`, delayMs: 4000 })
    await editorOf(page).getByText('Invoice 12 for March.').click()
    await page.keyboard.press('End')
    await page.keyboard.type(' Typed here.')
    const asked = sent(api(), 'GET', new RegExp(`^/api/notes/${march.id}$`)).length
    await approval(page).getByRole('button', { name: 'Approve' }).click()
    await chips(page).filter({ hasText: 'finance' }).waitFor()
    await eventually(() => sent(api(), 'GET', new RegExp(`^/api/notes/${march.id}$`)).slice(asked).some((r) => r.status === 200))
    expect(await editorOf(page).textContent()).toBe('Invoice 12 for March. Typed here.')
  })
})
