// Quick capture end to end: signed in in the main window against the
// fixture notes server, the quick-note window saves a note into the Inbox
// with the stored token, and the main window lists it after its sync, both
// the one the quick-note page asks for and the tray's "Sync Now".
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord, inboxOf } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, pageCommand, screenshot, switchToQuickNote, visibleWindows, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'
import { TrayHost } from './trayHost'

type FixtureServer = Awaited<ReturnType<typeof startFixtureServer>>
type StoredNote = { id: string; title: string; content: string; parent_id: string | null; type: string }

/** Titles of the main window's sidebar rows. */
const sidebarTitles = (app: DrivenApp) =>
  app.session.execute<string[]>('return Array.from(document.querySelectorAll(".note-tree .row-title"), (e) => e.textContent)')

describe('quick capture into the Inbox', () => {
  let server: FixtureServer
  let host: TrayHost
  let app: DrivenApp

  beforeAll(async () => {
    server = await startFixtureServer()
    host = await TrayHost.start()
    app = await launchDriven()
    await signIn(app, server.url)
    await waitFor('the sidebar', async () => (await sidebarTitles(app)).includes('Inbox'))
  })
  afterAll(async () => {
    await app?.stop()
    host?.stop()
    await server?.close()
  })

  it('saves the typed text as a note in the Inbox, closes, and the main window shows the note', async () => {
    const main = await app.session.windowHandle()
    expect(await pageCommand(app.session, 'open_quick_note')).toMatchObject({ ok: true })
    await waitFor('the quick-note window', () => visibleWindows('Quick Note'))
    await switchToQuickNote(app.session, main)
    await app.session.type(await app.session.find('#noteContent'), 'Buy stamps\uE007<and> envelopes')
    await app.session.click(await app.session.find('#btnSave'))
    await waitFor('the window to close after saving', async () => (await visibleWindows('Quick Note')).length === 0)
    await app.session.switchToWindow(main)

    const inbox = inboxOf(server.data, findUserByEmail(server.data, DEMO_EMAIL)) as StoredNote
    const saved = (server.data.notes as StoredNote[]).filter((n) => n.parent_id === inbox.id && n.title.startsWith('Quick Note '))
    expect(saved.map((n) => n.content)).toEqual(['<p>Buy stamps</p><p>&lt;and&gt; envelopes</p>'])
    expect(server.requests.filter((r: { path: string }) => r.path.startsWith('/api/notes')).map((r: { origin: string }) => r.origin)).toContain('quorin://app')

    // The page told the main window to sync; no reload, no click.
    await waitFor('the note in the sidebar', async () => (await sidebarTitles(app)).includes(saved[0].title))
    await screenshot('quick-capture-synced', app.session)
  })

  it('shows a note made elsewhere after "Sync Now" in the tray', async () => {
    await waitFor('the tray item', () => host.items())
    server.seed((data: unknown) => createNoteRecord(data, findUserByEmail(server.data, DEMO_EMAIL), { title: 'From the phone' }))
    expect(await sidebarTitles(app)).not.toContain('From the phone')
    await host.choose('Sync Now')
    await waitFor('the note in the sidebar', async () => (await sidebarTitles(app)).includes('From the phone'))
  })
})
