// Typing steadily in the real window while the server answers every save
// late, as a hosted server does: each save goes over the version the one
// before it was answered with, so one writer never meets a conflict with
// itself and no copy of its own text appears.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchDriven, waitFor, type DrivenApp } from './harness'
import { openFromSidebar, serverWithNote, type FixtureServer, type StoredNote } from './seededNote'
import { signIn } from './signInPage'

type Answered = { method: string; path: string; status: number }

describe('steady typing against a server that answers 300 ms late', () => {
  let server: FixtureServer
  let app: DrivenApp | null = null
  let note: StoredNote

  beforeAll(async () => {
    ;({ server, note } = await serverWithNote({ title: 'Steady', content: '<p>go</p>' }))
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  it('saves every key with no conflict and no copy', async () => {
    app = await launchDriven()
    await signIn(app, server.url)
    const { session } = app
    await openFromSidebar(session, 'Steady')
    server.setFault({ pathPrefix: '/api/notes', method: 'PUT', delayMs: 300 })
    const editor = await session.find('.note-content .tiptap')
    await session.execute(`
      const el = document.querySelector('.note-content .tiptap'); el.focus()
      const end = document.createRange(); end.selectNodeContents(el); end.collapse(false)
      getSelection().removeAllRanges(); getSelection().addRange(end)`)
    // About six seconds of a key every 150 ms: several saves go out while one is still unanswered.
    const typed = ' and on and on'.repeat(3)
    for (const key of typed) {
      await session.type(editor, key)
      await new Promise((r) => setTimeout(r, 150))
    }
    const stored = () => (server.data.notes as StoredNote[]).filter((n) => !n.deleted_at)
    await waitFor('every key on the server', () => stored().find((n) => n.id === note.id)!.content === `<p>go${typed}</p>`)
    await server.idle()
    const conflicts = (server.requests as Answered[]).filter((r) => r.path === `/api/notes/${note.id}` && r.status === 409)
    expect(conflicts).toEqual([])
    expect(stored().filter((n) => n.title.startsWith('Steady (conflicting copy'))).toEqual([])
    expect(await session.execute('return document.body.innerText.includes("the other version is now the note")')).toBe(false)
  })
})
