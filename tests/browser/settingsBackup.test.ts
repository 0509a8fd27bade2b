import { describe, expect, it } from 'vitest'
import { findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { browserSuite, DEMO_EMAIL, screenshot } from './harness'
import { chooseTab, fileShell, openSettings, register } from './settingsSupport'
import { seed, sent } from './workspaceSupport'
import { MemoryFileCommands } from '../../web/core/desktop/testing/memoryFileCommands'

const suite = browserSuite()
const api = () => suite.servers.api

interface StoredNote {
  id: string
  user_id: string
  title: string
  content: string
  type: string
  parent_id: string | null
  is_default?: boolean
  deleted_at?: string | null
}

/** An account's notes as title -> what a backup must carry over: content, type, notebook title and tag names. */
function contentOf(email: string) {
  const data = api().data as { notes: StoredNote[]; tags: { id: string; name: string }[]; noteTags: { note_id: string; tag_id: string }[] }
  const user = findUserByEmail(data, email)
  const notes = data.notes.filter((n) => n.user_id === user.id && !n.deleted_at)
  const title = (id: string | null) => notes.find((n) => n.id === id)?.title ?? null
  return Object.fromEntries(
    notes.map((n) => [
      n.title,
      {
        content: n.content,
        type: n.type,
        notebook: title(n.parent_id),
        tags: data.noteTags
          .filter((l) => l.note_id === n.id)
          .map((l) => data.tags.find((t) => t.id === l.tag_id)!.name)
          .sort(),
      },
    ]),
  )
}

describe('backup', () => {
  it('exports an account and imports it into another: titles, contents, tree and tag links arrive', async () => {
    const s = seed(api())
    const work = s.notebook('Work')
    const travel = s.notebook('Travel')
    const plan = s.note({ title: 'Plan', content: '<p>Q3 <strong>plan</strong></p>', parent_id: work.id })
    const trip = s.note({ title: 'Trip', content: '<ul><li><p>passport</p></li></ul>', parent_id: travel.id })
    const loose = s.note({ title: 'Loose', content: '<p>top level</p>' })
    s.tag('Urgent', '#ff0000', [plan, trip])
    s.tag('Later', null, [trip])
    // One note's own request fails: the backup takes it as the list gave it.
    api().setFault({ method: 'GET', pathPrefix: `/api/notes/${loose.id}`, status: 500 })

    const files = new Map<string, string>()
    const paths = { save: '/home/u/Documents/quorin-backup.json', open: '/home/u/Documents/quorin-backup.json' }
    const { page } = await openSettings(suite, { shell: fileShell(files, paths) })
    await chooseTab(page, 'Data')
    await page.getByRole('button', { name: 'Export All Notes' }).click()
    const exported = contentOf(DEMO_EMAIL)
    const count = Object.keys(exported).length
    // Several pieces each way: give a slow machine its time; the wait ends with the message.
    await page.getByText(`Backup saved — ${count} notes exported`).waitFor({ timeout: 120_000 })
    const file = JSON.parse(files.get(paths.save)!)
    expect(Object.keys(file)).toEqual(['exported_at', 'app', 'version', 'notes', 'tags'])
    expect(file.notes.find((n: { title: string }) => n.title === 'Trip').tags.map((t: { name: string }) => t.name).sort()).toEqual(['Later', 'Urgent'])
    const looseEntry = file.notes.find((n: { title: string }) => n.title === 'Loose')
    expect(looseEntry).toMatchObject({ id: loose.id, content: '<p>top level</p>' })
    expect('tags' in looseEntry).toBe(false)
    expect(sent(api(), 'GET', new RegExp(`^/api/notes/${loose.id}$`))).toHaveLength(1)

    await register(api(), 'second@quorin.test', 'second1')
    const second = await openSettings(suite, { shell: fileShell(files, paths), email: 'second@quorin.test', password: 'second1' })
    await chooseTab(second.page, 'Data')
    await second.page.getByRole('button', { name: 'Import Backup' }).click()
    await second.page.getByText(`Restored ${count} items from backup`).waitFor({ timeout: 120_000 })
    await screenshot(second.page, 'settings-backup-restored')

    const restored = contentOf('second@quorin.test')
    for (const [title, expected] of Object.entries(exported)) expect(restored[title], title).toEqual(expected)
    expect(restored.Plan).toEqual({ content: '<p>Q3 <strong>plan</strong></p>', type: 'note', notebook: 'Work', tags: ['Urgent'] })
    // The demo account is untouched.
    expect(contentOf(DEMO_EMAIL)).toEqual(exported)
  })

  it("writes each note's content as the server answered it, from the note's own answer and from the list's", async () => {
    const s = seed(api())
    const written = '<p>a</p><iframe src="https://frame.test/x" title="f"></iframe><style>p { color: #123456 }</style><input value="v"><form><button>b</button></form>'
    const own = s.note({ title: 'Own answer', content: written })
    const listed = s.note({ title: 'From the list', content: `${written}<p>listed</p>` })
    api().setFault({ method: 'GET', pathPrefix: `/api/notes/${listed.id}`, status: 500 })

    const files = new Map<string, string>()
    const paths = { save: '/home/u/Documents/quorin-backup.json', open: '/home/u/Documents/quorin-backup.json' }
    const { page } = await openSettings(suite, { shell: fileShell(files, paths) })
    await chooseTab(page, 'Data')
    await page.getByRole('button', { name: 'Export All Notes' }).click()
    await page.getByText(/^Backup saved — /).waitFor()
    const entries = JSON.parse(files.get(paths.save)!).notes as { id: string; content: string }[]
    expect(entries.find((n) => n.id === own.id)?.content).toBe(written)
    expect(entries.find((n) => n.id === listed.id)?.content).toBe(`${written}<p>listed</p>`)
  })

  it('round-trips a backup of several pieces each way, characters of every width intact', async () => {
    const s = seed(api())
    const book = s.notebook('Big')
    // About 7.2 MB of UTF-8 (3.6 million characters) in characters of one to
    // four bytes: several pieces each way.
    const content = '<p>' + 'aé€😀'.repeat(60_000) + '</p>'
    for (let i = 0; i < 12; i++) s.note({ title: `Big ${i}`, content: content + i, parent_id: book.id })

    const files = new Map<string, string>()
    const disk = new MemoryFileCommands()
    const paths = { save: '/home/u/big.json', open: '/home/u/big.json' }
    const { page } = await openSettings(suite, { shell: fileShell(files, paths, disk) })
    await chooseTab(page, 'Data')
    await page.getByRole('button', { name: 'Export All Notes' }).click()
    const exported = contentOf(DEMO_EMAIL)
    const count = Object.keys(exported).length
    // Several pieces each way: give a slow machine its time; the wait ends with the message.
    await page.getByText(`Backup saved — ${count} notes exported`).waitFor({ timeout: 120_000 })
    expect(disk.calls.filter((c) => c.cmd === 'fs.write').length).toBeGreaterThan(1)
    expect(JSON.parse(files.get(paths.save)!).notes).toHaveLength(count)

    await register(api(), 'big@quorin.test', 'bigbig1')
    const second = await openSettings(suite, { shell: fileShell(files, paths, disk), email: 'big@quorin.test', password: 'bigbig1' })
    await chooseTab(second.page, 'Data')
    disk.calls.length = 0
    await second.page.getByRole('button', { name: 'Import Backup' }).click()
    await second.page.getByText(`Restored ${count} items from backup`).waitFor({ timeout: 120_000 })
    expect(disk.calls.filter((c) => c.cmd === 'fs.read').length).toBeGreaterThan(1)
    expect(disk.openCount()).toBe(0)
    const restored = contentOf('big@quorin.test')
    for (const [title, expected] of Object.entries(exported)) expect(restored[title], title).toEqual(expected)
  })

  it('says how much of a backup arrived when the server refuses every third create', async () => {
    const notebooks = ['Work', 'Travel'].map((title) => ({ id: `old-${title}`, type: 'folder', title, content: '', parent_id: null }))
    const notes = Array.from({ length: 8 }, (_, i) => ({
      id: `old-n${i}`,
      type: 'note',
      title: `Note ${i}`,
      content: `<p>text ${i}</p>`,
      parent_id: i % 2 === 0 ? 'old-Work' : null,
      tags: i >= 6 ? [] : i % 2 === 0 ? [{ id: 'old-urgent' }] : [{ id: 'old-urgent' }, { id: 'old-later' }],
    }))
    const tags = [{ id: 'old-urgent', name: 'Urgent', color: null }, { id: 'old-later', name: 'Later', color: '#00ff00' }]
    const files = new Map([['/home/u/in.json', JSON.stringify({ notes: [...notebooks, ...notes], tags })]])
    await register(api(), 'partial@quorin.test', 'partial1')
    const { page } = await openSettings(suite, { shell: fileShell(files, { save: null, open: '/home/u/in.json' }), email: 'partial@quorin.test', password: 'partial1' })
    await chooseTab(page, 'Data')
    // Notebooks, notes and tag links alike: every third of them is refused (the tags themselves arrive).
    api().setFault({ method: 'POST', pathPrefix: '/api/notes', status: 400, every: 3 })
    await page.getByRole('button', { name: 'Import Backup' }).click()
    const message = page.locator('.settings-message.error')
    await message.waitFor()

    const restored = contentOf('partial@quorin.test')
    const arrived = [...notebooks, ...notes].filter((n) => n.title in restored).length
    const linkable = notes.filter((n) => n.title in restored).reduce((sum, n) => sum + n.tags.length, 0)
    const linked = Object.values(restored).reduce((sum, n) => sum + n.tags.length, 0)
    expect(arrived).toBeLessThan(10)
    expect(linked).toBeLessThan(linkable)
    expect((await message.textContent())?.trim()).toBe(
      `Restored ${arrived} of 10 items from backup; the other ${10 - arrived} failed, and ${linkable - linked} of ${linkable} tag links failed`,
    )
    expect(await page.locator('.settings-message.success').count()).toBe(0)
  })

  it('counts as restored what arrived though its answer was cut, and makes its tag links, each once', async () => {
    const notebooks = ['Work', 'Travel'].map((title) => ({ id: `old-${title}`, type: 'folder', title, content: '', parent_id: null }))
    const notes = Array.from({ length: 10 }, (_, i) => ({
      id: `old-n${i}`,
      type: 'note',
      title: `Note ${i}`,
      content: `<p>text ${i}</p>`,
      parent_id: i % 2 === 0 ? 'old-Work' : 'old-Travel',
      tags: i % 2 === 0 ? [{ id: 'old-urgent' }] : [{ id: 'old-urgent' }, { id: 'old-later' }],
    }))
    const tags = [{ id: 'old-urgent', name: 'Urgent', color: null }, { id: 'old-later', name: 'Later', color: '#00ff00' }]
    const files = new Map([['/home/u/in.json', JSON.stringify({ notes: [...notebooks, ...notes], tags })]])
    await register(api(), 'cut@quorin.test', 'cutcut1')
    const { page } = await openSettings(suite, { shell: fileShell(files, { save: null, open: '/home/u/in.json' }), email: 'cut@quorin.test', password: 'cutcut1' })
    await chooseTab(page, 'Data')
    // Creates and tag links alike: every third is carried out, and its answer cut half-way.
    api().setFault({ method: 'POST', pathPrefix: '/api/notes', cutReply: true, every: 3 })
    await page.getByRole('button', { name: 'Import Backup' }).click()
    const message = page.locator('.settings-message')
    await message.waitFor()
    expect((await message.textContent())?.trim()).toBe('Restored 12 items from backup')

    const data = api().data as { notes: StoredNote[] }
    const user = findUserByEmail(data, 'cut@quorin.test')
    const made = data.notes.filter((n) => n.user_id === user.id && !n.deleted_at && !n.is_default && n.title !== 'Welcome to Quorin')
    expect(made.map((n) => n.title).sort()).toEqual([...notebooks, ...notes].map((n) => n.title).sort())
    const restored = contentOf('cut@quorin.test')
    for (const note of notes) {
      expect(restored[note.title]).toEqual({
        content: note.content,
        type: 'note',
        notebook: note.parent_id === 'old-Work' ? 'Work' : 'Travel',
        tags: note.tags.length === 1 ? ['Urgent'] : ['Later', 'Urgent'],
      })
    }
  })

  it.each([
    ['a file that is not JSON', '{"notes": [{"title": "cut sho', /^This file is not a Quorin backup: it is not readable as one/],
    ['a file without notes', '{"app": "Quorin", "tags": [{"id": "x", "name": "New"}]}', /^Invalid backup file: missing notes array$/],
    ['a file that is not UTF-8', Uint8Array.from('{"notes": [{"title": "Caf\u00e9"}]}', (c) => c.charCodeAt(0)), /^cannot read \/home\/u\/bad.json: it is not a UTF-8 text file$/],
  ])('creates nothing from %s and says why', async (_name, content, error) => {
    const files = new Map<string, string>()
    const disk = new MemoryFileCommands()
    if (typeof content === 'string') files.set('/home/u/bad.json', content)
    else disk.files.set('/home/u/bad.json', content)
    const { page } = await openSettings(suite, { shell: fileShell(files, { save: null, open: '/home/u/bad.json' }, disk) })
    await chooseTab(page, 'Data')
    await page.getByRole('button', { name: 'Import Backup' }).click()
    const message = page.locator('.settings-message.error')
    await message.waitFor()
    expect(await message.textContent()).toMatch(error)
    expect(await page.locator('.backup-progress').count()).toBe(0)
    expect(sent(api(), 'POST', /^\/api\/(notes|tags)/)).toEqual([])
  })
})
