// What the note page does with text the server does not hold yet: a note
// that another device saved meanwhile keeps both sides, typing that never
// pauses still reaches the server, and an answer that is not the note
// never becomes an empty note that overwrites it.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { browserSuite, eventually } from './harness'
import { storedEntry } from './storedData'
import { editorOf, openNoteFromRow, openSignedIn, row, seed, sent, typeAtEnd, waitForPath } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

type ServerNote = { id: string; title: string; content: string; parent_id: string | null; version: number; deleted_at?: string | null }
const serverNotes = () => (api().data.notes as ServerNote[]).filter((n) => !n.deleted_at)
const onServer = (id: string) => serverNotes().find((n) => n.id === id)!
const copiesOf = (title: string) => serverNotes().filter((n) => n.title.startsWith(`${title} (conflicting copy `))
const puts = (id: string) => sent(api(), 'PUT', `/api/notes/${id}`)

/** What the page's save badge last said ("saving", "saved", "local"), also once it faded. */
const saveState = (page: Page) => page.locator('.note-editor-page').getAttribute('data-save-state')
const badge = (page: Page, text: string) => page.getByRole('status').filter({ hasText: new RegExp(`^\\s*${text}\\s*$`) })

describe('another device saved the note first', () => {
  it.each([
    { how: 'the delayed save', offline: false, send: async () => undefined },
    { how: 'Ctrl+S', offline: false, send: (page: Page) => page.keyboard.press('Control+s') },
    { how: 'the save when another note opens', offline: false, send: (page: Page) => row(page, 'Elsewhere').first().click() },
    { how: 'the replay of a change made offline', offline: true, send: async () => undefined },
  ])('$how: my text is saved over their version, theirs is kept as a copy beside it, and the page says so', async ({ offline, send }) => {
    const notebook = seed(api()).notebook('Work')
    const note = seed(api()).note({ title: 'Shared', content: '<p>base</p>', parent_id: notebook.id })
    seed(api()).note({ title: 'Elsewhere', content: '<p>e</p>' })
    const { page } = await openSignedIn(suite)
    await row(page, 'Work').first().click()
    await openNoteFromRow(page, note)
    if (offline) api().setFault({ down: true })
    api().saveElsewhere(note.id, { content: '<p>theirs</p>' })
    await typeAtEnd(page, ' mine')
    if (offline) {
      await eventually(async () => JSON.stringify(await storedEntry(page, 'quorin_offline_mutations')).includes(note.id))
      // Kept on this device, not on the server: the badge does not say "Saved".
      await badge(page, 'Saved on this device').waitFor()
      api().clearFaults()
      await page.evaluate(() => window.dispatchEvent(new Event('online')))
    }
    await send(page)

    await eventually(() => onServer(note.id).content === '<p>base mine</p>')
    await eventually(() => copiesOf('Shared').length === 1)
    const [copy] = copiesOf('Shared')
    expect(copy).toMatchObject({ content: '<p>theirs</p>', parent_id: notebook.id })
    // Every save of the text carried the version the page had seen: none went out blind.
    for (const put of puts(note.id)) expect(put.body).toHaveProperty('version')
    if (new URL(page.url()).pathname === `/notes/${note.id}`) {
      expect(await editorOf(page).textContent()).toBe('base mine')
      await page.getByRole('alert').filter({ hasText: `the other version is now the note “${copy.title}”` }).waitFor()
      // The state the badge showed: "Saved" itself fades after a second.
      await eventually(async () => (await saveState(page)) === 'saved')
    }
    expect(copiesOf('Shared')).toHaveLength(1)
  })

  it('changed only the title: both changes stand in the note and no copy is made', async () => {
    const note = seed(api()).note({ title: 'Titled', content: '<p>body</p>' })
    const { page } = await openSignedIn(suite)
    await openNoteFromRow(page, note)
    api().saveElsewhere(note.id, { title: 'Renamed elsewhere' })
    await typeAtEnd(page, ' more')
    await eventually(() => onServer(note.id).content === '<p>body more</p>')
    expect(onServer(note.id).title).toBe('Renamed elsewhere')
    await eventually(async () => (await page.getByRole('textbox', { name: 'Title' }).inputValue()) === 'Renamed elsewhere')
    expect(copiesOf('Titled')).toEqual([])
    expect(copiesOf('Renamed elsewhere')).toEqual([])
  })
})

type Answered = { method: string; path: string; status: number }
const conflictsOn = (id: string) => (api().requests as Answered[]).filter((r) => r.path === `/api/notes/${id}` && r.status === 409)
const conflictAlert = (page: Page) => page.getByRole('alert').filter({ hasText: 'the other version is now the note' })

/** Types `words` at the end of the paragraph that holds `marker`, a key every `keyMs`. */
async function typeInParagraph(page: Page, marker: string, words: string, keyMs: number): Promise<void> {
  await editorOf(page).locator('p', { hasText: marker }).click()
  await page.keyboard.press('End')
  await page.keyboard.type(words, { delay: keyMs })
}

describe('one writer, a server that answers late', () => {
  it.each([
    { delayMs: 150, keyMs: 80 },
    { delayMs: 300, keyMs: 150 },
    { delayMs: 600, keyMs: 250 },
  ])('saves answered $delayMs ms late, a key every $keyMs ms: no conflict, no copy, every key on the server', async ({ delayMs, keyMs }) => {
    const note = seed(api()).note({ title: 'Late', content: '<p>start</p>' })
    const { page } = await openSignedIn(suite)
    await openNoteFromRow(page, note)
    api().setFault({ pathPrefix: '/api/notes', method: 'PUT', delayMs })
    api().setFault({ pathPrefix: '/api/notes', method: 'POST', delayMs })
    // Long enough for several saves to go out while an earlier one is still unanswered.
    await typeInParagraph(page, 'start', ' ' + 'steady typing '.repeat(Math.ceil(6000 / keyMs / 14)).trim(), keyMs)
    const typed = await editorOf(page).textContent()
    await eventually(() => onServer(note.id).content === `<p>${typed}</p>`)
    await api().idle()
    expect(conflictsOn(note.id)).toEqual([])
    expect(copiesOf('Late')).toEqual([])
    expect(await conflictAlert(page).count()).toBe(0)
    // Only what changed went out: the title was never touched.
    for (const put of puts(note.id)) expect(put.body).not.toHaveProperty('title')
  })
})

describe('a real second writer', () => {
  it('in the same paragraph: exactly one copy, also when the answer to its create is cut', async () => {
    const note = seed(api()).note({ title: 'Contested', content: '<p>base</p>' })
    const { page } = await openSignedIn(suite)
    await openNoteFromRow(page, note)
    api().setFault({ pathPrefix: '/api/notes', method: 'PUT', delayMs: 150 })
    api().setFault({ pathPrefix: '/api/notes', method: 'POST', cutReply: true, count: 1 })
    api().saveElsewhere(note.id, { content: '<p>base theirs</p>' })
    await typeInParagraph(page, 'base', ' mine', 100)
    await eventually(() => onServer(note.id).content === '<p>base mine</p>')
    await eventually(() => copiesOf('Contested').length === 1)
    // The other writer goes on: their newer text replaces the older in the same copy.
    api().saveElsewhere(note.id, { content: '<p>base theirs again</p>' })
    await typeInParagraph(page, 'base mine', ' more', 100)
    await eventually(() => onServer(note.id).content === '<p>base mine more</p>')
    await eventually(() => copiesOf('Contested')[0]?.content === '<p>base theirs again</p>')
    await api().idle()
    expect(copiesOf('Contested')).toHaveLength(1)
  })

  it('two devices typing in turn in different paragraphs: every word of both in the note, no copy', async () => {
    const note = seed(api()).note({ title: 'Shared doc', content: '<p>alpha</p><p>middle</p><p>omega</p>' })
    const [a, b] = [await openSignedIn(suite), await openSignedIn(suite)]
    for (const { page } of [a, b]) await openNoteFromRow(page, note)
    api().setFault({ pathPrefix: '/api/notes', method: 'PUT', delayMs: 150 })
    const words = { a: [] as string[], b: [] as string[] }
    for (let round = 0; round < 6; round++) {
      words.a.push(`a${round}`)
      await typeInParagraph(a.page, 'alpha', ` a${round}`, 60)
      await a.page.waitForTimeout(700)
      words.b.push(`b${round}`)
      await typeInParagraph(b.page, 'omega', ` b${round}`, 60)
      await b.page.waitForTimeout(700)
    }
    const all = [...words.a, ...words.b]
    await eventually(() => all.every((w) => onServer(note.id).content.includes(` ${w}`)))
    await api().idle()
    expect(copiesOf('Shared doc')).toEqual([])
    expect(onServer(note.id).content).toBe(`<p>alpha ${words.a.join(' ')}</p><p>middle</p><p>omega ${words.b.join(' ')}</p>`)
  })
})

describe('the save badge', () => {
  it.each([
    { how: 'the reconnect probe', made: false, resume: async () => undefined },
    { how: "the web view's online event", made: false, resume: (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('online'))) },
    { how: 'the reconnect, for a note made offline', made: true, resume: async () => undefined },
  ])('"Saved on this device" gives way once $how sent the change, with nothing typed since', async ({ made, resume }) => {
    const seeded = seed(api()).note({ title: 'Badge', content: '<p>x</p>' })
    const { page } = await openSignedIn(suite)
    if (made) {
      api().setFault({ pathPrefix: '/api/notes', down: true })
      await page.keyboard.press('Control+n')
      await waitForPath(page, /\/notes\/temp_/)
      await editorOf(page).waitFor()
    } else {
      await openNoteFromRow(page, seeded)
      api().setFault({ pathPrefix: '/api/notes', method: 'PUT', down: true })
    }
    await typeAtEnd(page, made ? 'fresh' : ' y')
    await badge(page, 'Saved on this device').waitFor()
    api().clearFaults()
    await resume(page)
    await eventually(() => serverNotes().some((n) => n.content === (made ? '<p>fresh</p>' : '<p>x y</p>')))
    await badge(page, 'Saved on this device').waitFor({ state: 'detached' })
  })
})

describe('typing that never pauses for a second', () => {
  it('is saved every few seconds while it goes on', async () => {
    const note = seed(api()).note({ title: 'Stream', content: '<p>go</p>' })
    const { page } = await openSignedIn(suite)
    await openNoteFromRow(page, note)
    await editorOf(page).click()
    await page.keyboard.press('Control+End')
    // About 8 s of a key every 300 ms.
    for (let i = 0; i < 27; i++) {
      await page.keyboard.type(String(i % 10))
      await page.waitForTimeout(300)
    }
    const whileTyping = puts(note.id).length
    expect(whileTyping).toBeGreaterThanOrEqual(2)
    const typed = await editorOf(page).textContent()
    await eventually(() => onServer(note.id).content === `<p>${typed}</p>`)
  })
})

describe('a note answer that is not the note', () => {
  it.each([
    { what: 'content null', body: (id: string) => ({ id, title: 'Kept', content: null, version: 0 }) },
    { what: 'content not text', body: (id: string) => ({ id, title: 'Kept', content: 7, version: 9 }) },
    { what: "another note's id", body: () => ({ id: '00000000-0000-4000-8000-000000000000', title: 'Other', content: '<p>other</p>', version: 9 }) },
  ])('($what) is a failure: the copy on this device stays, the page says so, and a save keeps its version', async ({ body }) => {
    const note = seed(api()).note({ title: 'Kept', content: '<p>stored text</p>' })
    const next = seed(api()).note({ title: 'Next', content: '<p>n</p>' })
    const { page } = await openSignedIn(suite)
    await openNoteFromRow(page, note)
    await openNoteFromRow(page, next)
    api().setFault({ pathPrefix: `/api/notes/${note.id}`, method: 'GET', status: 200, body: body(note.id), count: 1 })
    await openNoteFromRow(page, note)
    await page.getByRole('alert').filter({ hasText: 'This note could not be loaded from the server.' }).waitFor()
    expect(await editorOf(page).textContent()).toBe('stored text')
    await typeAtEnd(page, ' and more')
    await eventually(() => onServer(note.id).content === '<p>stored text and more</p>')
    expect(puts(note.id).map((p) => (p.body as { version?: number }).version)).toEqual([1])
  })
})

describe('an answer that does not match its request', () => {
  it('a save answered with another text: the typed text stays on screen and goes out again', async () => {
    const note = seed(api()).note({ title: 'Mine', content: '<p>typed</p>' })
    const { page } = await openSignedIn(suite)
    await openNoteFromRow(page, note)
    api().setFault({ pathPrefix: `/api/notes/${note.id}`, method: 'PUT', status: 200, count: 1, body: { id: note.id, title: 'Mine', content: '<p>not what was sent</p>', version: 9 } })
    await typeAtEnd(page, ' here')
    await eventually(() => puts(note.id).length >= 1)
    await eventually(() => onServer(note.id).content === '<p>typed here</p>')
    expect(await editorOf(page).textContent()).toBe('typed here')
  })

  it("a create answered with an existing note's id: that note keeps its title, the new one is kept on this device", async () => {
    const existing = seed(api()).note({ title: 'Existing', content: '<p>keep me</p>' })
    const { page } = await openSignedIn(suite)
    await row(page, 'Existing').first().waitFor()
    const shown = await row(page, 'Existing').count()
    api().setFault({ pathPrefix: '/api/notes', method: 'POST', status: 201, count: 1, body: { ...onServer(existing.id) } })
    await page.keyboard.press('Control+n')
    await waitForPath(page, /\/notes\/temp_/)
    await row(page, 'Untitled').first().waitFor()
    expect(await row(page, 'Existing').count()).toBe(shown)
    expect(onServer(existing.id)).toMatchObject({ title: 'Existing', content: '<p>keep me</p>' })
  })
})
