// Helpers of the assistant tests: the panel opened in a signed-in main
// window, the fixture assistant's switches, and consent stored up front.
import type { Page } from 'playwright-core'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import type { BrowserSuite, FixtureServer, OpenedPage } from './harness'
import { openSignedIn } from './workspaceSupport'

export interface Switches {
  chat?: string[]
  agent?: string[]
  holdChat?: boolean
  holdChatAtEnd?: boolean
  holdAgent?: boolean
  answerText?: string
}

export function switches(api: FixtureServer, values: Switches): void {
  Object.assign((api.data as { ai: { switches: Switches } }).ai.switches, values)
}

export const demoUserId = (api: FixtureServer): string => findUserByEmail(api.data, DEMO_EMAIL).id

export const panel = (page: Page) => page.locator('aside.ai-assistant-panel')
export const chatInput = (page: Page) => page.getByPlaceholder('Ask about your notes…')
export const agentInput = (page: Page) => page.getByPlaceholder('Tell the agent what to do…')

/** Signs in, stores the chat consent unless told not to, and opens the panel with Ctrl+J. */
export async function openAssistant(suite: BrowserSuite, { consent = true } = {}): Promise<OpenedPage> {
  const opened = await openSignedIn(suite)
  if (consent) {
    await opened.page.evaluate((id) => localStorage.setItem(`quorin_ai_deepseek_consent_v1:${id}`, 'true'), demoUserId(suite.servers.api))
  }
  await opened.page.keyboard.press('Control+j')
  await panel(opened.page).waitFor()
  return opened
}

export async function ask(page: Page, question: string): Promise<void> {
  await chatInput(page).fill(question)
  await chatInput(page).press('Control+Enter')
}

export async function openAgent(page: Page): Promise<void> {
  await page.getByRole('tab', { name: 'Agent' }).click()
  await agentInput(page).waitFor()
}

export async function instruct(page: Page, instruction: string): Promise<void> {
  await agentInput(page).fill(instruction)
  await agentInput(page).press('Control+Enter')
}
