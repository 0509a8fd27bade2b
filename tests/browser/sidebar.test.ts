import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import type { Locator } from 'playwright-core'
import { browserSuite, eventually, screenshot } from './harness'
import { draggable, openSignedIn, pathOf, row, section, seed, sent, tree, waitForPath } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

/** Waits until the note of the address is on the note page, ready to be typed into. */
const noteOnScreen = (page: Page) =>
  page.waitForFunction(() => {
    const shown = document.querySelector<HTMLElement>('.note-editor-page')?.dataset.noteId
    return shown !== undefined && location.pathname === `/notes/${shown}`
  })

describe('creating', () => {
  it('makes notes at the top level and in a notebook, and notebooks, opening each new note', async () => {
    const { page } = await openSignedIn(suite)
    await page.getByRole('button', { name: 'New Note', exact: true }).click()
    await waitForPath(page, /^\/notes\/.+/)
    const [first] = sent(api(), 'POST', '/api/notes')
    expect(first.body).toEqual({ title: '', type: 'note' })
    expect(pathOf(page)).toBe(`/notes/${(api().data.notes as { id: string; title: string }[]).at(-1)!.id}`)
    expect(await row(page, 'Untitled').first().getAttribute('class')).toContain('active')
    await noteOnScreen(page)

    // Opening the next note moves the empty one left behind to the trash.
    await page.keyboard.press('Control+n')
    await eventually(() => sent(api(), 'POST', '/api/notes').length === 2)
    await noteOnScreen(page)

    await page.getByRole('button', { name: 'New Notebook', exact: true }).click()
    await row(page, 'New Notebook').waitFor()
    expect(sent(api(), 'POST', '/api/notes')[2].body).toEqual({ title: 'New Notebook', type: 'folder' })
    expect(pathOf(page)).toMatch(/^\/notes\//)

    const notebook = row(page, 'New Notebook')
    await notebook.hover()
    await notebook.getByRole('button', { name: 'New note in notebook' }).click()
    await eventually(() => sent(api(), 'POST', '/api/notes').length === 4)
    const inNotebook = sent(api(), 'POST', '/api/notes')[3].body as { parent_id: string }
    expect(inNotebook).toMatchObject({ title: '', type: 'note' })
    await tree(page).locator('.tree-row.child.active').waitFor()
    await noteOnScreen(page)
    await eventually(() => sent(api(), 'DELETE', /^\/api\/notes\/[^/]+$/).length === 2)
    expect(await section(page, 'Pages')).toEqual(['Inbox', 'New Notebook', 'Untitled'])
  })
})

describe('dragging notes', () => {
  it('moves a note into a notebook and back to Pages; a top-level note dropped on Pages stays', async () => {
    const projects = seed(api()).notebook('Projects')
    const loose = seed(api()).note({ title: 'Loose' })
    seed(api()).note({ title: 'Staying' })
    const { page } = await openSignedIn(suite)

    await draggable(page, 'Loose').dragTo(row(page, 'Projects'))
    await eventually(() => sent(api(), 'PATCH', `/api/notes/${loose.id}/move`).length === 1)
    expect(sent(api(), 'PATCH', `/api/notes/${loose.id}/move`)[0].body).toEqual({ parent_id: projects.id })
    await tree(page).locator('.tree-row.child', { hasText: 'Loose' }).waitFor()

    await draggable(page, 'Loose').dragTo(page.locator('.pages-label'))
    await eventually(() => sent(api(), 'PATCH', `/api/notes/${loose.id}/move`).length === 2)
    expect(sent(api(), 'PATCH', `/api/notes/${loose.id}/move`)[1].body).toEqual({ parent_id: null })
    await eventually(async () => (await section(page, 'Pages')).includes('Loose'))

    await draggable(page, 'Staying').dragTo(page.locator('.pages-label'))
    expect(sent(api(), 'PATCH', /\/move$/)).toHaveLength(2)
  })

  it('ignores a file dragged in from outside', async () => {
    seed(api()).notebook('Projects')
    const { page } = await openSignedIn(suite)
    const target = row(page, 'Projects')
    const files = await page.evaluateHandle(() => {
      const dt = new DataTransfer()
      dt.items.add(new File(['x'], 'x.txt', { type: 'text/plain' }))
      return dt
    })
    await target.dispatchEvent('dragenter', { dataTransfer: files })
    await target.dispatchEvent('dragover', { dataTransfer: files })
    expect(await target.getAttribute('class')).not.toContain('drop-target')
    await target.dispatchEvent('drop', { dataTransfer: files })
    expect(sent(api(), 'PATCH', /\/move$/)).toEqual([])
    // A drop counts as a click on nothing: the notebook did not open either.
    expect(await tree(page).locator('.tree-row.child, .tree-empty-notebook').count()).toBe(0)
  })
})

describe('renaming a notebook', () => {
  it('sends one update for Enter, none for spaces or Escape, and never edits the Inbox', async () => {
    const projects = seed(api()).notebook('Projects')
    const { page } = await openSignedIn(suite)
    const renames = () => sent(api(), 'PUT', `/api/notes/${projects.id}`)
    const input = page.getByLabel('Notebook title')

    await row(page, 'Projects').locator('.row-title').dblclick()
    expect(await input.evaluate((el: HTMLInputElement) => [el.value, el.selectionStart, el.selectionEnd])).toEqual(['Projects', 0, 8])
    await input.fill('   ')
    await input.press('Enter')
    await input.waitFor({ state: 'detached' })

    await row(page, 'Projects').locator('.row-title').dblclick()
    await input.fill('Ignored')
    await input.press('Escape')
    await input.waitFor({ state: 'detached' })
    expect(renames()).toEqual([])

    await row(page, 'Projects').locator('.row-title').dblclick()
    await input.fill('  Work  ')
    await input.press('Enter')
    await row(page, 'Work').waitFor()
    await page.locator('body').click({ position: { x: 700, y: 400 } })
    expect(renames().map((r) => (r.body as { title: string }).title)).toEqual(['Work'])

    await row(page, 'Inbox').locator('.row-title').dblclick()
    expect(await input.count()).toBe(0)
    await row(page, 'Inbox').hover()
    expect(await row(page, 'Inbox').getByRole('button', { name: 'Delete notebook' }).count()).toBe(0)
  })
})

describe('deleting a notebook', () => {
  it('asks with the number of its own notes, then trashes it and leaves the note that was open in it', async () => {
    const projects = seed(api()).notebook('Projects')
    const open = seed(api()).note({ title: 'Plan', parent_id: projects.id })
    seed(api()).note({ title: 'Budget', parent_id: projects.id })
    const sub = seed(api()).notebook('Archive', { parent_id: projects.id })
    seed(api()).note({ title: 'Old', parent_id: sub.id })
    const { page } = await openSignedIn(suite)
    await page.goto(`${suite.servers.app}/notes/${open.id}`)
    await row(page, 'Projects').waitFor()

    await row(page, 'Projects').hover()
    await row(page, 'Projects').getByRole('button', { name: 'Delete notebook' }).click()
    const dialog = page.getByRole('alertdialog')
    await dialog.getByText('Delete "Projects" and its 2 note(s)?').waitFor()
    expect(await dialog.getByText('Delete Notebook').isVisible()).toBe(true)
    await dialog.getByRole('button', { name: 'No' }).click()
    expect(sent(api(), 'DELETE', `/api/notes/${projects.id}`)).toEqual([])

    await row(page, 'Projects').hover()
    await row(page, 'Projects').getByRole('button', { name: 'Delete notebook' }).click()
    await dialog.getByRole('button', { name: 'Yes' }).click()
    await waitForPath(page, '/')
    expect(sent(api(), 'DELETE', `/api/notes/${projects.id}`)).toHaveLength(1)
    await row(page, 'Projects').waitFor({ state: 'detached' })
    expect(await section(page, 'Pages')).not.toContain('Plan')
  })

  it('leaves the tree and the page as they were when the server refuses', async () => {
    const projects = seed(api()).notebook('Projects')
    const { page, consoleErrors } = await openSignedIn(suite)
    await page.goto(`${suite.servers.app}/trash`)
    await row(page, 'Projects').hover()
    api().setFault({ pathPrefix: `/api/notes/${projects.id}`, method: 'DELETE', status: 500 })
    await row(page, 'Projects').getByRole('button', { name: 'Delete notebook' }).click()
    await page.getByRole('alertdialog').getByRole('button', { name: 'Yes' }).click()
    await eventually(() => consoleErrors.some((e) => e.includes('Deleting the notebook failed')))
    expect(pathOf(page)).toBe('/trash')
    expect(await row(page, 'Projects').count()).toBe(1)
  })
})

describe('tags', () => {
  it('creates, renames and deletes tags, and filters the tree by one', async () => {
    const tagged = seed(api()).note({ title: 'Tagged note' })
    seed(api()).note({ title: 'Other note' })
    const ideas = (api().data.tags as { id: string; name: string }[]).find((t) => t.name === 'Ideas')!
    api().seed((data: { noteTags: { note_id: string; tag_id: string }[] }) => data.noteTags.push({ note_id: tagged.id, tag_id: ideas.id }))
    const { page } = await openSignedIn(suite)

    await page.getByRole('button', { name: 'Tags' }).click()
    await page.getByRole('button', { name: 'Add tag' }).click()
    const dialog = page.getByRole('dialog', { name: 'Create Tag' })
    // The dialog opens with the focus in its first field, ready for typing.
    const focused = (field: Locator) => field.evaluate((el) => el === document.activeElement)
    await eventually(() => focused(dialog.getByPlaceholder('Tag name')))
    await page.keyboard.type('Later')
    await dialog.getByRole('button', { name: 'Create' }).click()
    await dialog.waitFor({ state: 'hidden' })
    expect(sent(api(), 'POST', '/api/tags').map((r) => r.body)).toEqual([{ name: 'Later' }])
    const laterDot = page.locator('.tag-row', { hasText: 'Later' }).locator('.tag-dot')
    expect(await laterDot.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(241, 90, 36)')

    await page.locator('.tag-row', { hasText: 'Ideas' }).click()
    await page.locator('.tree-label', { hasText: 'Filtered Pages' }).waitFor()
    expect(await page.locator('.tag-filter-banner').innerText()).toContain('Ideas')
    expect(await section(page, 'Filtered Pages')).toEqual(['Tagged note'])

    await page.locator('.tag-row', { hasText: 'Later' }).click()
    await page.getByText('No pages with this tag').waitFor()
    await page.getByRole('button', { name: 'Clear filter' }).click()
    await page.locator('.pages-label').waitFor()
    expect(await section(page, 'Pages')).toEqual(['Inbox', 'Tagged note', 'Other note'])

    // Renamed without touching its colour, it is still sent without one.
    const later = page.locator('.tag-row', { hasText: 'Later' })
    await later.hover()
    await later.getByRole('button', { name: 'Edit tag' }).click()
    const edit = page.getByRole('dialog', { name: 'Edit Tag' })
    expect(await edit.getByPlaceholder('Tag name').inputValue()).toBe('Later')
    await eventually(() => focused(edit.getByPlaceholder('Tag name')))
    await edit.getByPlaceholder('Tag name').fill('Soon')
    await edit.getByRole('button', { name: 'Save' }).click()
    await edit.waitFor({ state: 'hidden' })
    expect(sent(api(), 'PUT', /^\/api\/tags\//).map((r) => r.body)).toEqual([{ name: 'Soon' }])

    // Deleting the tag that filters ends the filter, without a question.
    await page.locator('.tag-row', { hasText: 'Soon' }).click()
    await page.getByText('No pages with this tag').waitFor()
    await page.locator('.tag-row', { hasText: 'Soon' }).hover()
    await page.locator('.tag-row', { hasText: 'Soon' }).getByRole('button', { name: 'Delete tag' }).click()
    await page.locator('.pages-label').waitFor()
    expect(await page.locator('.tag-row').allInnerTexts()).toEqual(['Ideas'])
  })
})

describe('long lists', () => {
  it('draws the rows of a long notebook and of the top level as they are scrolled to, all of them in order', async () => {
    const pad = (i: number) => String(i).padStart(3, '0')
    const big = seed(api()).notebook('Big')
    for (let i = 0; i < 350; i++) seed(api()).note({ title: `Inside ${pad(i)}`, parent_id: big.id })
    for (let i = 0; i < 450; i++) seed(api()).note({ title: `Loose ${pad(i)}` })
    const { page } = await openSignedIn(suite)
    await row(page, 'Big').click()
    const titles = (selector: string) => tree(page).locator(`${selector} .row-title`).allTextContents()
    const scrolledToAll = async (selector: string, count: number) => {
      await eventually(async () => {
        await page.locator('.tree-scroll').evaluate((el) => el.scrollTo(0, el.scrollHeight))
        return (await tree(page).locator(selector).count()) === count
      })
    }
    await tree(page).locator('.tree-row.child').first().waitFor()
    expect(await tree(page).locator('.tree-row.child').count()).toBeLessThan(350)
    await scrolledToAll('.tree-row.child', 350)
    expect(await titles('.tree-row.child')).toEqual(Array.from({ length: 350 }, (_, i) => `Inside ${pad(i)}`))
    const loose = '.tree-row[draggable="true"]:not(.child)'
    await scrolledToAll(loose, 450)
    expect(await titles(loose)).toEqual(Array.from({ length: 450 }, (_, i) => `Loose ${pad(i)}`))
  })
})

describe('bad input', () => {
  it('shows hostile and odd titles as text and keeps the tree whole', async () => {
    const hostile = '<img src=x onerror="window.__injected=1">'
    const loop = seed(api()).notebook('Loop')
    api().seed((data: { notes: { id: string; parent_id: string | null }[] }) => {
      data.notes.find((n) => n.id === loop.id)!.parent_id = loop.id
    })
    seed(api()).notebook('<b>Bold</b>', { parent_id: 'no-such-notebook' })
    seed(api()).note({ title: hostile, content: '<p>x</p><script>window.__injected=2</script>' })
    seed(api()).note({ title: 'x'.repeat(5000) })
    seed(api()).note({ title: 'Lost', parent_id: 'no-such-notebook' })
    seed(api()).note({ title: '' })
    seed(api()).tag('Plain')
    const { page } = await openSignedIn(suite)
    await row(page, hostile).first().waitFor()

    expect(await section(page, 'Pages')).toEqual(['Inbox', '<b>Bold</b>', 'Loop', hostile, 'x'.repeat(5000), 'Untitled'])
    await row(page, 'Loop').click()
    await tree(page).getByText('Empty notebook').waitFor()
    expect(await page.evaluate(() => (window as { __injected?: number }).__injected)).toBeUndefined()
    expect(await page.locator('img[src="x"], #app b').count()).toBe(0)
    const sidebarWidth = await page.locator('.sidebar').evaluate((el) => el.getBoundingClientRect().width)
    expect(sidebarWidth).toBe(248)
    await screenshot(page, 'sidebar-bad-input')
  })
})

describe('duties of the layout', () => {
  it('syncs when the tray asks for it', async () => {
    const { page, shell } = await openSignedIn(suite)
    expect(shell!.calls.filter((c) => c.cmd === 'event.listen').map((c) => c.args)).toContainEqual({ event: 'tray-sync' })
    seed(api()).note({ title: 'Made elsewhere' })
    await page.evaluate(() => window.__quorinShell!.dispatch('tray-sync', {}))
    await row(page, 'Made elsewhere').first().waitFor()
    // The list can be in before the sync has ended: its tags may still be on the way.
    const label = () => page.getByRole('button', { name: 'Sync' }).getAttribute('title')
    await eventually(async () => (await label()) !== 'Syncing...')
    expect(await label()).toMatch(/^Last synced \d+s ago$/)
  })

  it('asks an unverified user to verify, resends the mail, and drops the banner once verified', async () => {
    api().seed((data: { users: { email: string; email_verified_at: string | null }[] }) => {
      data.users.find((u) => u.email === 'demo@quorin.test')!.email_verified_at = null
    })
    const { page } = await openSignedIn(suite)
    const banner = page.locator('.banner-verify')
    await banner.waitFor()
    await banner.getByRole('button', { name: 'resend verification email' }).click()
    await eventually(() => sent(api(), 'POST', '/api/auth/resend-verification').length === 1)

    api().seed((data: { users: { email: string; email_verified_at: string | null }[] }) => {
      data.users.find((u) => u.email === 'demo@quorin.test')!.email_verified_at = new Date().toISOString()
    })
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')))
    await banner.waitFor({ state: 'detached' })
  })

  it('opens and closes the assistant panel with Ctrl+J', async () => {
    const { page } = await openSignedIn(suite)
    const panel = page.locator('.ai-assistant-panel')
    await page.keyboard.press('Control+j')
    await panel.waitFor()
    await page.keyboard.press('Control+j')
    await panel.waitFor({ state: 'detached' })
    await page.getByRole('button', { name: 'Ask Quorin' }).click()
    await panel.waitFor()
  })
})
