// An account of 10,000 notes: its list is kept (it never fitted local
// storage) and shows after a restart with the server out of reach.
import { describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { browserSuite, eventually } from './harness'
import { storedLength } from './storedData'
import { openSignedIn, row, tree } from './workspaceSupport'

const suite = browserSuite()
const NOTEBOOKS = 100
const NOTES = 10_000

function seedLargeAccount(): void {
  suite.servers.api.seed((data: unknown) => {
    const user = findUserByEmail(data, DEMO_EMAIL)
    const books = Array.from({ length: NOTEBOOKS }, (_, i) => createNoteRecord(data, user, { title: `Notebook ${i}`, type: 'folder' }))
    for (let i = 0; i < NOTES; i++) {
      createNoteRecord(data, user, {
        title: `Note ${i}`,
        content: `<p>Paragraph of note ${i}, with a few words to make it a short note like most.</p>`,
        parent_id: books[i % NOTEBOOKS].id,
        is_pinned: i === 4242,
      })
    }
  })
}

describe('an account of 10,000 notes', () => {
  it('opens offline after a restart and shows its sidebar from what was kept', async () => {
    seedLargeAccount()
    const { page } = await openSignedIn(suite)
    await row(page, `Notebook ${NOTEBOOKS - 1}`).waitFor()
    // The list of every note (and notebook, and the Inbox) is kept.
    await eventually(async () => ((await storedLength(page, 'quorin_cached_notes')) ?? 0) > NOTES + NOTEBOOKS)

    suite.servers.api.setFault({ down: true })
    await page.reload()
    await page.getByText('You are offline — viewing cached data').waitFor()
    // Every notebook is drawn, the rows out of view as well.
    await row(page, 'Notebook 0').waitFor()
    await row(page, `Notebook ${NOTEBOOKS - 1}`).waitFor()
    expect(await tree(page).locator('.notebook-row').count()).toBeGreaterThanOrEqual(NOTEBOOKS)
    await tree(page).getByText('Note 4242', { exact: true }).first().waitFor()
    // Opened offline, a note shows its text from the kept list (read after the sidebar).
    await tree(page).getByText('Note 4242', { exact: true }).first().click()
    await page.locator('.note-content .tiptap').getByText('Paragraph of note 4242,').waitFor()
  })
})
