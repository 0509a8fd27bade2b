// The set-up of the tests that type into one note: a fixture server whose
// demo account holds that note, and the note opened from the sidebar.
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { waitFor } from './harness'
import type { WebDriverSession } from './webdriver'

export type FixtureServer = Awaited<ReturnType<typeof startFixtureServer>>
export type StoredNote = { id: string; title: string; content: string; deleted_at?: string | null }

/** A fixture server whose demo account holds one note with these fields. */
export async function serverWithNote(fields: { title: string; content: string }): Promise<{ server: FixtureServer; note: StoredNote }> {
  const server = await startFixtureServer()
  let note: StoredNote | null = null
  server.seed((data: unknown) => {
    note = createNoteRecord(data, findUserByEmail(server.data, DEMO_EMAIL), fields) as StoredNote
  })
  return { server, note: note! }
}

/** The note as the server holds it now. */
export function storedNote(server: FixtureServer, id: string): StoredNote {
  return (server.data.notes as StoredNote[]).find((n) => n.id === id)!
}

/** Clicks the note's row in the sidebar until its editor is open. */
export function openFromSidebar(session: WebDriverSession, title: string): Promise<unknown> {
  return waitFor('the note open', async () => {
    await session.execute(
      'const row = [...document.querySelectorAll(".note-tree a.tree-row")].find((r) => r.title === arguments[0]); row?.click()',
      title,
    )
    return session.execute('return !!document.querySelector(".note-content .tiptap")')
  })
}
