import { describe, expect, it, vi } from 'vitest'
import { browserSuite, signIn } from './harness'
import { agentInput, ask, instruct, openAgent, openAssistant, panel } from './assistantSupport'
import { chooseTab, register } from './settingsSupport'
import { seed, sent, waitForPath } from './workspaceSupport'

// Whole conversations and runs through the interface: on a loaded machine
// that takes longer than the layer's default allows.
vi.setConfig({ testTimeout: 150_000 })

const suite = browserSuite()
const api = () => suite.servers.api

describe('the assistant across a sign-out', () => {
  it('a conversation list of the previous account that answers late never reaches the next account', async () => {
    seed(api()).note({ title: 'Secret plan', content: '<p>The secret plan is to rest.</p>' })
    await register(api(), 'next@quorin.test', 'nextnext1')
    const { page } = await openAssistant(suite)
    await ask(page, 'What is the secret plan?')
    await panel(page).locator('.ai-msg--assistant').waitFor()

    // A fresh page asks for the list when the panel opens; the server holds it
    // until the next account has signed in.
    await page.reload()
    await page.locator('.note-tree .pages-label').waitFor()
    api().setFault({ method: 'GET', pathPrefix: '/api/ai/conversations', hold: true, count: 1 })
    const asked = page.waitForRequest((r) => r.method() === 'GET' && new URL(r.url()).pathname === '/api/ai/conversations')
    await page.keyboard.press('Control+j')
    await panel(page).waitFor()
    const previousList = await asked
    await api().whenHeld(1)
    await page.keyboard.press('Control+j')
    await page.getByRole('button', { name: 'Settings' }).click()
    await chooseTab(page, 'Danger Zone')
    await page.getByRole('button', { name: 'Sign Out' }).click()
    await waitForPath(page, '/login')

    await signIn(page, 'next@quorin.test', 'nextnext1')
    await page.locator('.note-tree .pages-label').waitFor()
    // Only now, with the next account signed in, does the previous one's list answer.
    api().release()
    const late = await previousList.response()
    await late?.finished()
    // The page had the previous account's list in hand while the next one was signed in.
    expect(late?.status()).toBe(200)
    await page.keyboard.press('Control+j')
    await panel(page).getByRole('button', { name: 'History' }).click()
    await panel(page).getByText('No conversations yet.').waitFor()
    expect(await panel(page).getByText('What is the secret plan?').count()).toBe(0)
  })
})

describe('resuming an unfinished run', () => {
  it('a resume that answers after the user started a run leaves the new run shown and running', async () => {
    seed(api()).note({ title: 'March invoice', content: '<p>Invoice 12 for March.</p>' })
    const { page } = await openAssistant(suite)
    await openAgent(page)
    await instruct(page, 'Tag every note that mentions invoices with finance')
    const approval = panel(page).getByRole('group', { name: /will change your notes/ })
    await approval.waitFor()

    // After a reload the panel looks for that unfinished run: the server lists
    // it at once, but the list reaches the page only after the user started another.
    await page.reload()
    await page.locator('.note-tree .pages-label').waitFor()
    api().setFault({ method: 'GET', pathPrefix: '/api/ai/agent/runs', bodyDelayMs: 12_000, count: 1 })
    await page.keyboard.press('Control+j')
    await openAgent(page)
    await instruct(page, 'create a note called Fresh idea')
    await approval.getByText('Fresh idea').waitFor()
    await approval.getByRole('button', { name: 'Approve' }).click()
    await panel(page).locator('.agent-turn--current').getByText('Run finished: completed').waitFor()
    // The list has arrived, and whatever it led to has been asked and answered.
    await api().idle()
    await panel(page).getByRole('button', { name: 'History' }).click()
    await panel(page).locator('.assistant-list__row').first().waitFor()
    await api().idle()

    expect(await panel(page).locator('.agent-turn--current .agent-turn__instruction').textContent()).toBe('create a note called Fresh idea')
    expect(await panel(page).locator('.agent-turn--current').getByText('Run finished: completed').count()).toBe(1)
    const runs = (api().data as { ai: { runs: { instruction: string; state: string }[] } }).ai.runs
    expect(runs.map((r) => [r.instruction, r.state]).sort()).toEqual([
      ['Tag every note that mentions invoices with finance', 'awaiting_approval'],
      ['create a note called Fresh idea', 'completed'],
    ])
    expect(sent(api(), 'GET', /^\/api\/ai\/agent\/runs\/[^/]+$/)).toEqual([])
    expect(await agentInput(page).isDisabled()).toBe(false)
  })
})
