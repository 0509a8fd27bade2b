// What the user sees of a change the server will never take: the typed text
// comes back in a note of the account (the note restored from the trash, or
// a note of its own in the Inbox), the page says so once, and nothing stays
// only in this device's storage.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { browserSuite, eventually } from './harness'
import { storedEntry } from './storedData'
import { editorOf, openNoteFromRow, openSignedIn, pathOf, row, seed, typeAtEnd, waitForPath } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

type ServerNote = { id: string; title: string; content: string; parent_id: string | null; deleted_at?: string | null }
const allNotes = () => api().data.notes as ServerNote[]
const byId = (id: string) => allNotes().find((n) => n.id === id)
const titled = (title: string) => allNotes().filter((n) => n.title === title && !n.deleted_at)

const recoveredBanner = (page: Page) => page.locator('.banner-recovered')

function trashElsewhere(id: string): void {
  api().seed((data: { notes: ServerNote[] }) => {
    data.notes.find((n) => n.id === id)!.deleted_at = new Date().toISOString()
  })
}

function deleteForGoodElsewhere(id: string): void {
  api().seed((data: { notes: ServerNote[] }) => {
    data.notes.splice(data.notes.findIndex((n) => n.id === id), 1)
  })
}

describe('a change the server refuses for good', () => {
  it('to a note trashed on another device: the note comes back from the trash with the text, and the page says so once', async () => {
    const note = seed(api()).note({ title: 'Trashed there', content: '<p>base</p>' })
    const { page } = await openSignedIn(suite)
    await openNoteFromRow(page, note)
    trashElsewhere(note.id)
    await typeAtEnd(page, ' typed here')

    await eventually(() => !byId(note.id)!.deleted_at && byId(note.id)!.content === '<p>base typed here</p>')
    await recoveredBanner(page).filter({ hasText: '“Trashed there” had been deleted elsewhere' }).waitFor()
    expect(JSON.stringify(await storedEntry(page, 'quorin_offline_mutations') ?? [])).not.toContain(note.id)

    await page.reload()
    await editorOf(page).filter({ hasText: 'base typed here' }).waitFor()
    await row(page, 'Trashed there').first().waitFor()
    expect(await recoveredBanner(page).count()).toBe(0)
  })

  it('to a note deleted for good: the text is a note "… (recovered)" in the Inbox, and the banner opens it', async () => {
    const note = seed(api()).note({ title: 'Gone there', content: '<p>base</p>' })
    const { page } = await openSignedIn(suite)
    await openNoteFromRow(page, note)
    deleteForGoodElsewhere(note.id)
    await typeAtEnd(page, ' kept')

    const banner = recoveredBanner(page).filter({ hasText: 'kept in the note “Gone there (recovered)” in the Inbox' })
    await banner.waitFor()
    await eventually(() => titled('Gone there (recovered)').some((n) => n.content === '<p>base kept</p>'))
    const copy = titled('Gone there (recovered)')
    expect(copy).toHaveLength(1)
    expect(copy[0].parent_id).toBe(seed(api()).inbox().id)
    await banner.getByRole('button', { name: 'Open it' }).click()
    await waitForPath(page, `/notes/${copy[0].id}`)
    await editorOf(page).filter({ hasText: 'base kept' }).waitFor()
    expect(await recoveredBanner(page).count()).toBe(0)
  })

  it('to the draft of a note trashed while the page was gone: it comes back after the restart', async () => {
    const note = seed(api()).note({ title: 'Draft there', content: '<p>base</p>' })
    const { page } = await openSignedIn(suite)
    await openNoteFromRow(page, note)
    // The save never gets out: only the draft keeps the text when the page goes.
    api().setFault({ method: 'PUT', pathPrefix: `/api/notes/${note.id}`, delayMs: 60_000 })
    await typeAtEnd(page, ' unsaved')
    await eventually(async () => JSON.stringify(await storedEntry(page, `quorin_note_draft_${note.id}`) ?? '').includes('unsaved'))
    api().dropConnections()
    api().clearFaults()
    trashElsewhere(note.id)
    await page.reload()

    await eventually(() => !byId(note.id)!.deleted_at && byId(note.id)!.content === '<p>base unsaved</p>')
    await recoveredBanner(page).filter({ hasText: '“Draft there” had been deleted elsewhere' }).waitFor()
  })

  it('a create answered with a note that is not one (a 5 MB title, version 0) is not taken: the note and its text reach the server', async () => {
    const { page } = await openSignedIn(suite)
    api().setFault({ method: 'POST', pathPrefix: '/api/notes', status: 201, body: { id: 'made-up', title: 'x'.repeat(5_000_000), content: '', version: 0 }, count: 1 })
    await page.getByRole('button', { name: 'New Note', exact: true }).click()
    await editorOf(page).waitFor()
    await page.getByRole('textbox', { name: 'Title' }).fill('Fresh')
    await typeAtEnd(page, 'fresh text')
    expect(pathOf(page)).not.toContain('made-up')
    await page.evaluate(() => window.dispatchEvent(new Event('online')))
    await eventually(() => titled('Fresh').some((n) => n.content === '<p>fresh text</p>'))
    expect(titled('Fresh')).toHaveLength(1)
    expect(await storedEntry(page, 'quorin_refused_changes')).toBeNull()
  })
})
