// Helpers of the workspace tests: a signed-in main window, notes and tags
// put straight into the fixture server, and the sidebar's rows.
import type { Locator, Page } from 'playwright-core'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord, inboxOf } from '../fixture-server/routes/notes.mjs'
import { createTagRecord } from '../fixture-server/routes/tags.mjs'
import { signIn, type BrowserSuite, type FixtureServer, type OpenOptions, type OpenedPage } from './harness'

export interface Logged {
  method: string
  path: string
  status?: number
  body?: unknown
}

/** The requests that reached the fixture server with this method and path (query left out). */
export function sent(api: FixtureServer, method: string, path: string | RegExp): Logged[] {
  return (api.requests as Logged[]).filter((r) => {
    const bare = r.path.split('?')[0]
    return r.method === method && (typeof path === 'string' ? bare === path : path.test(bare))
  })
}

type NoteFields = {
  title?: string
  content?: string
  type?: 'note' | 'folder'
  parent_id?: string | null
  is_pinned?: boolean
  updated_at?: string
}

/** Adds notes, notebooks and tags of the demo user; gives back what it made. */
export function seed(api: FixtureServer) {
  const user = () => findUserByEmail(api.data, DEMO_EMAIL)
  return {
    note(fields: NoteFields = {}): { id: string; title: string } {
      let made!: { id: string; title: string }
      api.seed((data: unknown) => {
        made = createNoteRecord(data, user(), fields)
      })
      return made
    },
    notebook(title: string, fields: NoteFields = {}) {
      return this.note({ ...fields, title, type: 'folder' })
    },
    inbox(): { id: string } {
      return inboxOf(api.data, user())
    },
    tag(name: string, color: string | null = null, on: { id: string }[] = []): { id: string } {
      let made!: { id: string }
      api.seed((data: { noteTags: { note_id: string; tag_id: string }[] }) => {
        made = createTagRecord(data, user(), { name, color })
        for (const note of on) data.noteTags.push({ note_id: note.id, tag_id: made.id })
      })
      return made
    },
  }
}

/** Opens the app, signs the demo user in and waits for the sidebar's tree. */
export async function openSignedIn(suite: BrowserSuite, options: OpenOptions = {}): Promise<OpenedPage> {
  const opened = await suite.open(options)
  await signIn(opened.page)
  await opened.page.locator('.note-tree .pages-label').waitFor()
  return opened
}

export const tree = (page: Page) => page.locator('.note-tree')

/** A row of the tree by its exact title. */
export function row(page: Page, title: string, within: Locator = tree(page)): Locator {
  return within.locator('.tree-row').filter({ has: page.getByText(title, { exact: true }) })
}

/** The row of a note in the tree itself (not under Pinned or Recent), which can be dragged. */
export function draggable(page: Page, title: string): Locator {
  return tree(page).locator('.tree-row[draggable="true"]').filter({ has: page.getByText(title, { exact: true }) })
}

/** The titles of the rows under a section label, up to the next label. */
export function section(page: Page, label: string): Promise<string[]> {
  return tree(page).evaluate((el, label) => {
    const titles: string[] = []
    let inSection = false
    for (const child of Array.from(el.children)) {
      if (child.classList.contains('tree-label')) {
        inSection = child.textContent?.trim() === label
        continue
      }
      if (inSection && child.classList.contains('tree-row')) titles.push(child.querySelector('.row-title')?.textContent ?? '')
    }
    return titles
  }, label)
}

export const pathOf = (page: Page) => new URL(page.url()).pathname

/** Waits until the page has settled on a path that matches. */
export async function waitForPath(page: Page, path: string | RegExp): Promise<void> {
  await page.waitForURL((url) => (typeof path === 'string' ? url.pathname === path : path.test(url.pathname)))
}

/** The open note's editable text. */
export const editorOf = (page: Page) => page.locator('.note-content .tiptap')

/** Opens a note from its row in the sidebar and waits for its editor. */
export async function openNoteFromRow(page: Page, note: { id: string; title: string }): Promise<void> {
  await row(page, note.title).first().click()
  await waitForPath(page, `/notes/${note.id}`)
  await editorOf(page).waitFor()
}

/** Types at the very end of the open note's text. */
export async function typeAtEnd(page: Page, text: string): Promise<void> {
  await editorOf(page).click()
  await page.keyboard.press('Control+End')
  await page.keyboard.type(text)
}
