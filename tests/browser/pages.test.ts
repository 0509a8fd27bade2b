import { describe, expect, it } from 'vitest'
import { browserSuite, eventually } from './harness'
import { openSignedIn, pathOf, row, section, seed, sent, waitForPath } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

type StoredNote = { id: string; title: string; content: string; parent_id: string | null; deleted_at: string | null }
const notes = () => api().data.notes as StoredNote[]

describe('home page', () => {
  it('saves a quick capture into the Inbox once, even with Ctrl+S twice, and opens it', async () => {
    const { page } = await openSignedIn(suite)
    await page.getByText('Take a note…').click()
    const box = page.getByLabel('Quick note')
    await box.fill('first line <b>&\nsecond line\n')
    await box.evaluate((el) => {
      for (let i = 0; i < 2; i++) el.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }))
    })
    await waitForPath(page, /^\/notes\//)

    const created = sent(api(), 'POST', '/api/notes')
    expect(created).toHaveLength(1)
    const inbox = seed(api()).inbox()
    expect(created[0].body).toMatchObject({ type: 'note', parent_id: inbox.id, title: expect.stringMatching(/^Quick Note \d\d\/\d\d\/\d{4} \d\d:\d\d$/) })
    const saved = notes().find((n) => pathOf(page) === `/notes/${n.id}`)!
    expect(saved.content).toBe('<p>first line &lt;b&gt;&amp;</p><p>second line</p><p></p>')
    // The Inbox came from the loaded list.
    expect(sent(api(), 'GET', '/api/notes/inbox')).toEqual([])
  })

  it('saves nothing for blank text and keeps the text when the Inbox cannot be reached', async () => {
    const { page, consoleErrors } = await openSignedIn(suite)
    await page.getByText('Take a note…').click()
    const box = page.getByLabel('Quick note')
    await box.fill('  \n ')
    await page.getByRole('button', { name: 'Save' }).click()
    expect(sent(api(), 'POST', '/api/notes')).toEqual([])

    // Without the Inbox in the list, it must be asked for, and that fails.
    api().setFault({ pathPrefix: '/api/notes', method: 'GET', status: 200, body: [], count: 1 })
    await page.evaluate(() => window.__quorinShell!.dispatch('tray-sync', {}))
    await page.getByText('No pages yet').waitFor()
    api().setFault({ pathPrefix: '/api/notes/inbox', down: true })
    await box.fill('keep me')
    await page.getByRole('button', { name: 'Save' }).click()
    await eventually(() => consoleErrors.some((e) => e.startsWith('Quick capture failed')))
    expect(await box.inputValue()).toBe('keep me')
    expect(await page.getByRole('button', { name: 'Save' }).isEnabled()).toBe(true)
    expect(pathOf(page)).toBe('/')
  })

  it('shows the twelve newest notes, newest first, never notebooks', async () => {
    for (let i = 0; i < 14; i++) seed(api()).note({ title: `Note ${i}`, updated_at: new Date(Date.UTC(2026, 0, 1 + i)).toISOString() })
    seed(api()).notebook('Newest notebook')
    const { page } = await openSignedIn(suite)
    const titles = await page.locator('.note-card .card-title').allInnerTexts()
    expect(titles).toHaveLength(12)
    expect(titles[0]).toBe('Welcome to Quorin')
    expect(titles.slice(1, 3)).toEqual(['Note 13', 'Note 12'])
    expect(titles).not.toContain('Newest notebook')

    // Coming back to the home page asks the server for nothing.
    await page.getByRole('link', { name: 'Trash', exact: true }).click()
    await page.getByText('Trash is empty').waitFor()
    const before = api().requests.length
    await page.locator('.brand').click()
    await page.locator('.note-card').first().waitFor()
    expect(api().requests.length).toBe(before)
  })
})

describe('trash', () => {
  it('restores an entry into the sidebar and deletes another for good at the first click', async () => {
    const projects = seed(api()).notebook('Old project')
    const draft = seed(api()).note({ title: 'Draft' })
    const { page } = await openSignedIn(suite)
    api().seed((data: { notes: StoredNote[] }) => {
      for (const n of data.notes) if (n.id === projects.id || n.id === draft.id) n.deleted_at = new Date(2026, 2, 5, 21, 7).toISOString()
    })
    await page.evaluate(() => window.__quorinShell!.dispatch('tray-sync', {}))
    await row(page, 'Draft').first().waitFor({ state: 'detached' })

    await page.getByRole('link', { name: 'Trash', exact: true }).click()
    await page.getByText('Notes in trash are permanently deleted after 30 days').waitFor()
    const entry = (title: string) => page.locator('.trash-row', { hasText: title })
    await entry('Draft').waitFor()
    expect(await entry('Draft').locator('.entry-time').innerText()).toBe('Deleted Mar 5, 2026, 09:07 PM')
    expect(await entry('Old project').locator('.pi-folder').count()).toBe(1)

    await entry('Old project').getByRole('button', { name: 'Restore' }).click()
    await entry('Old project').waitFor({ state: 'detached' })
    await row(page, 'Old project').waitFor()

    await entry('Draft').getByRole('button', { name: 'Delete permanently' }).click()
    await page.getByText('Trash is empty').waitFor()
    expect(notes().some((n) => n.id === draft.id)).toBe(false)
  })

  it('brings a restored notebook back with its notes, leaves no stale entry, and never destroys a live note', async () => {
    const project = seed(api()).notebook('Old project')
    const plan = seed(api()).note({ title: 'Plan', parent_id: project.id })
    const loose = seed(api()).note({ title: 'Loose end' })
    const { page, consoleErrors } = await openSignedIn(suite)
    const at = new Date(2026, 2, 5, 21, 7).toISOString()
    api().seed((data: { notes: StoredNote[] }) => {
      for (const n of data.notes) if ([project.id, plan.id, loose.id].includes(n.id)) n.deleted_at = at
    })
    await page.evaluate(() => window.__quorinShell!.dispatch('tray-sync', {}))
    await row(page, 'Old project').waitFor({ state: 'detached' })

    await page.getByRole('link', { name: 'Trash', exact: true }).click()
    const entry = (title: string) => page.locator('.trash-row', { hasText: title })
    await entry('Plan').waitFor()
    await entry('Old project').getByRole('button', { name: 'Restore' }).click()
    // The notebook's note came back with it: it leaves the trash and shows in the sidebar.
    await entry('Plan').waitFor({ state: 'detached' })
    await row(page, 'Old project').click()
    await row(page, 'Plan').first().waitFor()
    expect(await page.locator('.tree-empty-notebook').count()).toBe(0)
    expect(await page.locator('.trash-row .entry-title').allInnerTexts()).toEqual(['Loose end'])

    // An entry restored elsewhere meanwhile is refused for good deletion and stays listed.
    api().seed((data: { notes: StoredNote[] }) => {
      for (const n of data.notes) if (n.id === loose.id) n.deleted_at = null
    })
    const refusals = sent(api(), 'DELETE', `/api/notes/${loose.id}/permanent`)
    expect(refusals).toEqual([])
    await entry('Loose end').getByRole('button', { name: 'Delete permanently' }).click()
    await eventually(() => consoleErrors.some((e) => e.startsWith('Permanent deletion failed')))
    expect(sent(api(), 'DELETE', `/api/notes/${loose.id}/permanent`).map((r) => r.status)).toEqual([409])
    expect(notes().find((n) => n.id === loose.id)).toMatchObject({ deleted_at: null })
    expect(await entry('Loose end').count()).toBe(1)
  })

  it('shows an empty trash when the server cannot be reached', async () => {
    const { page } = await openSignedIn(suite)
    api().setFault({ pathPrefix: '/api/notes/trash', down: true })
    await page.getByRole('link', { name: 'Trash', exact: true }).click()
    await page.getByText('Trash is empty').waitFor()
  })
})

describe('search', () => {
  it('asks once after typing, ranks title matches first, names notebooks and opens with the keyboard', async () => {
    const work = seed(api()).notebook('Work')
    const body = seed(api()).note({ title: 'Shopping', content: '<p>buy a planner</p>' })
    const titled = seed(api()).note({ title: 'Planning', content: '<p>steps</p>', parent_id: work.id })
    seed(api()).notebook('Plans')
    const { page } = await openSignedIn(suite)

    await page.keyboard.press('Control+k')
    const input = page.getByPlaceholder('Search pages...')
    await page.getByText('Type to search across titles and content').waitFor()
    // Four keys in one go: on a loaded machine separate key presses can be
    // more than the wait apart, and each would then rightly ask the server.
    await input.evaluate((el: HTMLInputElement) => {
      for (const key of 'plan') {
        el.value += key
        el.dispatchEvent(new Event('input', { bubbles: true }))
      }
    })
    const results = page.locator('.search-result')
    await results.nth(1).waitFor()
    expect(sent(api(), 'GET', '/api/notes').filter((r) => r.path.includes('search='))).toHaveLength(1)
    expect(sent(api(), 'GET', '/api/notes').at(-1)!.path).toBe('/api/notes?all=true&search=plan')
    expect(await results.locator('.result-title').allInnerTexts()).toEqual(['Planning', 'Shopping'])
    expect(await results.locator('.result-folder').allInnerTexts()).toEqual(['Work'])
    expect(await results.nth(1).locator('.result-snippet').innerText()).toBe('buy a planner')

    await input.press('ArrowUp')
    await input.press('Enter')
    await waitForPath(page, `/notes/${body.id}`)
    expect(await page.locator('.search-backdrop').count()).toBe(0)

    await page.getByRole('button', { name: 'Search', exact: true }).first().click()
    await input.fill('zzz')
    await page.getByText('No results found').waitFor()
    await input.fill('')
    await page.getByText('Type to search across titles and content').waitFor()
    await input.fill('planning')
    await results.first().waitFor()
    await input.press('Enter')
    await waitForPath(page, `/notes/${titled.id}`)
  })

  it('ranks a large answer in its worker: title matches first, snippets, notebooks, at most 20', async () => {
    const work = seed(api()).notebook('Work')
    for (let i = 0; i < 30; i++) seed(api()).note({ title: `Log ${i}`, content: `<p>${'filler text '.repeat(300)}the harbour at dawn ${i}</p>` })
    seed(api()).note({ title: 'Harbour plans', content: '<p>boats</p>', parent_id: work.id })
    const { page } = await openSignedIn(suite)
    await page.keyboard.press('Control+k')
    await page.getByPlaceholder('Search pages...').fill('HARBOUR')
    const results = page.locator('.search-result')
    await results.nth(19).waitFor()
    expect(await results.count()).toBe(20)
    expect((await results.locator('.result-title').allInnerTexts()).slice(0, 3)).toEqual(['Harbour plans', 'Log 0', 'Log 1'])
    expect(await results.locator('.result-folder').allInnerTexts()).toEqual(['Work'])
    expect(await results.nth(1).locator('.result-snippet').textContent()).toBe('...filler text filler text filler text the harbour at dawn 0')
    const workerScripts = await page.evaluate(() => performance.getEntriesByType('resource').filter((e) => e.name.includes('searchAnswer.worker')).length)
    expect(workerScripts).toBe(1)
  })

  it('closes with Escape or a click on the backdrop, and finds nothing while the server is down', async () => {
    const { page } = await openSignedIn(suite)
    await page.keyboard.press('Control+k')
    const input = page.getByPlaceholder('Search pages...')
    await input.press('Escape')
    await input.waitFor({ state: 'detached' })

    api().setFault({ pathPrefix: '/api/notes', down: true })
    await page.keyboard.press('Control+k')
    await input.fill('welcome')
    await page.getByText('No results found').waitFor()
    await page.locator('.search-backdrop').click({ position: { x: 10, y: 10 } })
    await input.waitFor({ state: 'detached' })
    expect(await section(page, 'Recent')).toEqual(['Welcome to Quorin'])
  })
})
