// Helpers of the attachment and share tests: a note of the demo user opened
// on its note page, and attachments put straight into the fixture server.
import type { Page } from 'playwright-core'
import { createAttachmentRecord } from '../fixture-server/routes/attachments.mjs'
import type { BrowserSuite, FixtureServer, OpenOptions, OpenedPage } from './harness'
import { openSignedIn, seed } from './workspaceSupport'

type StoredNote = { id: string; title: string; content: string; is_public: boolean; share_token: string | null; has_share_password: boolean }

export const storedNote = (api: FixtureServer, id: string) => (api.data.notes as StoredNote[]).find((n) => n.id === id)!

/** Signs in and opens a new note with this title and content on its page. */
export async function openNote(suite: BrowserSuite, fields: { title?: string; content?: string } = {}, options: OpenOptions = {}) {
  const note = seed(suite.servers.api).note({ title: 'Trip', content: '<p>Day one</p>', ...fields })
  const opened: OpenedPage = await openSignedIn(suite, options)
  await opened.page.goto(`${suite.servers.app}/notes/${note.id}`)
  await opened.page.getByLabel('Title').waitFor()
  return { ...opened, note }
}

/** Adds attachments to a note of the demo user. */
export function seedAttachments(api: FixtureServer, noteId: string, files: { filename: string; mime_type?: string; text?: string; bytes?: Buffer }[]) {
  const made: { id: string; filename: string }[] = []
  api.seed((data: { notes: { id: string }[] }, app: unknown) => {
    const note = data.notes.find((n) => n.id === noteId)!
    for (const f of files) made.push(createAttachmentRecord(data, app, note, { filename: f.filename, mime_type: f.mime_type, bytes: f.bytes ?? Buffer.from(f.text ?? 'x') }))
  })
  return made
}

/** Drops files (name, type, text) onto an element, as a drag from the file manager does. */
export async function dropFiles(page: Page, selector: string, files: { name: string; type: string; text: string }[]): Promise<void> {
  const dataTransfer = await page.evaluateHandle((files) => {
    const dt = new DataTransfer()
    for (const f of files) dt.items.add(new File([f.text], f.name, { type: f.type }))
    return dt
  }, files)
  await page.dispatchEvent(selector, 'dragover', { dataTransfer })
  await page.dispatchEvent(selector, 'drop', { dataTransfer })
}
