import { describe, expect, it, vi } from 'vitest'
import { browserSuite, eventually, signIn } from './harness'
import { ask, chatInput, demoUserId, openAgent, openAssistant, panel, switches } from './assistantSupport'
import { openSignedIn, pathOf, seed, sent, waitForPath } from './workspaceSupport'

// Each test walks a whole conversation or run through the interface: on a
// loaded machine that takes longer than the layer's default allows.
vi.setConfig({ testTimeout: 150_000 })

const suite = browserSuite()
const api = () => suite.servers.api

const answer = (page: import('playwright-core').Page) => panel(page).locator('.ai-msg--assistant').last()

describe('opening the panel', () => {
  it("fetches the assistant's code only when the panel first opens", async () => {
    const { page } = await openSignedIn(suite)
    const fetched = () =>
      page.evaluate(() => performance.getEntriesByType('resource').some((e) => /\/AiAssistantPanel-[^/]*\.js$/.test(e.name)))
    expect(await fetched()).toBe(false)
    await page.keyboard.press('Control+j')
    await panel(page).waitFor()
    expect(await fetched()).toBe(true)
  })

  it('gives the keys to the question field, and to the instruction field in Agent mode', async () => {
    const { page } = await openAssistant(suite)
    await page.keyboard.type('first words')
    expect(await chatInput(page).inputValue()).toBe('first words')
    await page.getByRole('tab', { name: 'Agent' }).click()
    await eventually(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Tell the agent what to do'))
  })
})

describe('asking', () => {
  it('streams the answer, refuses a second question meanwhile, and opens a cited note', async () => {
    const invoice = seed(api()).note({ title: 'March invoice', content: '<p>The invoice for March was paid late.</p>' })
    seed(api()).note({ title: 'Groceries', content: '<p>milk and bread</p>' })
    switches(api(), { holdChat: true })
    const { page } = await openAssistant(suite)
    await expect(panel(page).getByText('Ask anything about your notes.')).toBeTruthy()

    await ask(page, 'What about the invoices?')
    const streaming = panel(page).locator('.ai-msg--streaming')
    await streaming.getByText('Here is what').waitFor()
    expect(await chatInput(page).isDisabled()).toBe(true)
    expect(await panel(page).getByRole('button', { name: 'Send (Ctrl+Enter)' }).isDisabled()).toBe(true)
    await chatInput(page).press('Control+Enter')
    expect(sent(api(), 'POST', '/api/ai/chat')).toHaveLength(1)
    expect(sent(api(), 'POST', '/api/ai/chat')[0].body).toEqual({ message: 'What about the invoices?', conversation_id: null })

    switches(api(), { holdChat: false })
    const citation = answer(page).getByRole('button', { name: /March invoice/ })
    await citation.waitFor()
    expect(await streaming.count()).toBe(0)
    expect(await answer(page).locator('strong').first().textContent()).toBe('March invoice')
    expect(await answer(page).getByRole('button').count()).toBe(1)
    // The new conversation shows up in the list reloaded after the answer.
    await eventually(() => sent(api(), 'GET', '/api/ai/conversations').length >= 2)

    await citation.click()
    await waitForPath(page, `/notes/${invoice.id}`)
    expect(await panel(page).count()).toBe(0)
    expect(pathOf(page)).toBe(`/notes/${invoice.id}`)
  })

  it('asks for consent first: "Not now" keeps the question, "Continue" sends it and is remembered', async () => {
    const { page } = await openAssistant(suite, { consent: false })
    await ask(page, 'Anything about milk?')
    const dialog = page.getByRole('dialog', { name: 'Before you use Ask Quorin' })
    await dialog.waitFor()
    await page.keyboard.press('Escape')
    expect(await dialog.isVisible()).toBe(true)
    await dialog.getByRole('button', { name: 'Not now' }).click()
    await dialog.waitFor({ state: 'hidden' })
    expect(await chatInput(page).inputValue()).toBe('Anything about milk?')
    expect(sent(api(), 'POST', '/api/ai/chat')).toEqual([])

    await chatInput(page).press('Control+Enter')
    await dialog.getByRole('button', { name: 'Continue' }).click()
    // The dialog fades out before it leaves the page.
    await dialog.waitFor({ state: 'detached' })
    await answer(page).getByText('I could not find anything about that in your notes.').waitFor()
    expect(await chatInput(page).inputValue()).toBe('')
    expect(sent(api(), 'POST', '/api/ai/chat')).toHaveLength(1)
    expect(await page.evaluate((id) => localStorage.getItem(`quorin_ai_deepseek_consent_v1:${id}`), demoUserId(api()))).toBe('true')

    await ask(page, 'And bread?')
    await eventually(() => sent(api(), 'POST', '/api/ai/chat').length === 2)
    expect(await dialog.isVisible()).toBe(false)
  })
})

describe('the answer as it streams', () => {
  it('shows in its bubble, line by line, exactly as the whole text would', async () => {
    const text = 'First paragraph, long enough to wrap inside the bubble at least once or twice over.\n\n- a list item   \n  indented line\n\n\nsupercalifragilisticexpialidocious'.repeat(2)
    switches(api(), { answerText: text, holdChat: true, holdChatAtEnd: true })
    const { page } = await openAssistant(suite)
    await ask(page, 'Anything?')
    const plain = panel(page).locator('.ai-msg--streaming .ai-msg__plain')
    await eventually(async () => (await plain.textContent()) === text)

    const look = await plain.evaluate((el) => {
      const bubble = getComputedStyle(el.parentElement!)
      return { whiteSpace: getComputedStyle(el).whiteSpace, padding: bubble.padding, background: bubble.backgroundColor, lines: el.children.length }
    })
    expect(look).toMatchObject({ whiteSpace: 'pre-wrap', padding: '10px 14px', lines: text.split('\n').length })
    expect(look.background).not.toBe('rgba(0, 0, 0, 0)')
    const drawn = await plain.screenshot()
    // The same text as one text node: the line blocks must not move a pixel.
    await plain.evaluate((el) => {
      const text = el.textContent
      el.textContent = text
    })
    expect((await plain.screenshot()).equals(drawn)).toBe(true)
    switches(api(), { holdChat: false })
    await answer(page).locator('.ai-markdown').waitFor()
  })

  it('shows a long paragraph as one text would, also after the message list narrows', async () => {
    const words = 300
    const text = Array.from({ length: words }, (_, i) => `word${i} `).join('')
    switches(api(), { answerChunks: words, chunkDelayMs: 2, holdChat: true, holdChatAtEnd: true })
    const { page } = await openAssistant(suite)
    await ask(page, 'Anything?')
    const plain = panel(page).locator('.ai-msg--streaming .ai-msg__plain')
    await eventually(async () => (await plain.textContent()) === text)
    expect(await plain.evaluate((el) => el.children.length)).toBeGreaterThan(1)

    // The rows on screen, with their heights in the box, against those of
    // the same text as one text node in a box beside it, the same width.
    const looksLikeOneText = () =>
      plain.evaluate((el) => {
        const rowsOf = (box: Element) => {
          const rows = new Map<number, string>()
          const top = box.getBoundingClientRect().top
          const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT)
          for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
            for (let at = 0; at < node.length; at++) {
              const range = document.createRange()
              range.setStart(node, at)
              range.setEnd(node, at + 1)
              const rect = range.getClientRects()[0]
              const row = Math.round(rect.top - top)
              rows.set(row, (rows.get(row) ?? '') + node.data[at])
            }
          }
          return [...rows]
        }
        const copy = el.cloneNode(false) as HTMLElement
        copy.textContent = el.textContent
        el.after(copy)
        const [shown, one] = [rowsOf(el), rowsOf(copy)]
        copy.remove()
        return shown.length > 20 && JSON.stringify(shown) === JSON.stringify(one)
      })
    expect(await looksLikeOneText()).toBe(true)
    await plain.evaluate((el) => {
      ;(el.closest('.ai-messages') as HTMLElement).style.paddingRight = '120px'
    })
    await eventually(looksLikeOneText)
    switches(api(), { holdChat: false })
    await answer(page).locator('.ai-markdown').waitFor()
  })
})

describe('conversations', () => {
  it('reopens a past conversation, asks on in it, and deletes it', async () => {
    seed(api()).note({ title: 'Trip plan', content: '<p>Flight to Lisbon on Friday.</p>' })
    const { page } = await openAssistant(suite)
    await ask(page, 'When is the flight to Lisbon?')
    await answer(page).getByRole('button', { name: /Trip plan/ }).waitFor()
    const conversation = (api().data as { ai: { conversations: { id: string }[] } }).ai.conversations[0]

    await panel(page).getByRole('button', { name: 'New chat' }).click()
    await panel(page).getByText('Ask anything about your notes.').waitFor()
    await panel(page).getByRole('button', { name: 'History' }).click()
    await panel(page).getByRole('button', { name: /When is the flight to Lisbon\?/ }).click()
    await panel(page).locator('.ai-msg--user', { hasText: 'When is the flight to Lisbon?' }).waitFor()
    await answer(page).getByRole('button', { name: /Trip plan/ }).waitFor()
    expect(sent(api(), 'GET', `/api/ai/conversations/${conversation.id}/messages`)).toHaveLength(1)

    await ask(page, 'Which day?')
    await eventually(() => sent(api(), 'POST', '/api/ai/chat').length === 2)
    expect(sent(api(), 'POST', '/api/ai/chat')[1].body).toEqual({ message: 'Which day?', conversation_id: conversation.id })
    await eventually(async () => (await panel(page).locator('.ai-msg--assistant').count()) === 2)

    page.on('dialog', (d) => void d.accept())
    await panel(page).getByRole('button', { name: 'History' }).click()
    await panel(page).locator('.assistant-list__row--active').getByTitle('Delete').click()
    await panel(page).getByText('No conversations yet.').waitFor()
    await panel(page).getByText('Ask anything about your notes.').waitFor()
    expect(sent(api(), 'DELETE', `/api/ai/conversations/${conversation.id}`)).toHaveLength(1)
  })
})

describe('troubled streams', () => {
  it.each([
    {
      name: '"\\r\\n" line ends, split characters and an error mid-answer',
      chat: ['crlf', 'split-multibyte', 'error-mid-answer'],
      shown: 'Résumé ✓ — 📄',
      error: 'The answer was interrupted.',
    },
    { name: 'a body cut inside a line', chat: ['cut-mid-line'], shown: 'I could not find', missing: 'your notes.', error: null },
    { name: 'a 500 before the stream', chat: ['fail-500'], shown: null, error: 'AI request failed (500)' },
  ])('$name', async ({ chat, shown, missing, error }) => {
    switches(api(), { chat })
    const { page } = await openAssistant(suite)
    await ask(page, 'Anything at all?')
    await eventually(async () => !(await chatInput(page).isDisabled()))
    if (shown) expect(await answer(page).textContent()).toContain(shown)
    else expect(await panel(page).locator('.ai-msg--assistant').count()).toBe(0)
    if (missing) expect(await answer(page).textContent()).not.toContain(missing)
    const alert = panel(page).locator('.ai-error')
    if (error) expect(await alert.textContent()).toBe(error)
    else expect(await alert.count()).toBe(0)
    // The question stays in every case.
    expect(await panel(page).locator('.ai-msg--user').textContent()).toContain('Anything at all?')
  })
})

it('a sign-out mid-answer leaves nothing of it behind', async () => {
  seed(api()).note({ title: 'Secret plan', content: '<p>The secret plan is to rest.</p>' })
  switches(api(), { holdChat: true })
  const { page } = await openAssistant(suite)
  await ask(page, 'What is the secret plan?')
  await panel(page).locator('.ai-msg--streaming').getByText('Here is what').waitFor()

  // The account's sessions end on the server: the next request's renewal is refused.
  api().seed((data: { sessions: unknown[] }) => {
    data.sessions = []
  })
  await openAgent(page)
  await waitForPath(page, '/login')
  switches(api(), { holdChat: false })
  // The reset aborted the request: the server saw the client go and never finished the answer.
  await api().idle()
  const messages = (api().data as { ai: { messages: { role: string }[] } }).ai.messages
  expect(messages.map((m) => m.role)).toEqual(['user'])

  await signIn(page)
  await page.keyboard.press('Control+j')
  await panel(page).getByText('Ask anything about your notes.').waitFor()
  expect(await panel(page).locator('.ai-msg').count()).toBe(0)
  expect(await page.getByText('What is the secret plan?').count()).toBe(0)
})
