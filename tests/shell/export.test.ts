import { execFile } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, pageCommand, screenshot, visibleWindows, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

const run = promisify(execFile)

describe('note export', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp
  let outside: string
  beforeAll(async () => {
    server = await startFixtureServer()
    app = await launchDriven()
    outside = mkdtempSync(join(tmpdir(), 'qs-outside-'))
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
    rmSync(outside, { recursive: true, force: true })
  })

  it('writes the note as HTML where the save dialog says, and nowhere else', async () => {
    let noteId = ''
    server.seed((data: unknown) => {
      noteId = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Trip <1>', content: '<p>Day one &amp; more</p>' }).id
    })
    await signIn(app, server.url)
    const { session } = app
    await session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${noteId}`)
    await waitFor('the note page', () => session.execute('return document.querySelector(".note-title")?.value === "Trip <1>"'))

    await session.click(await session.find('button[title="Export"]'))
    await session.click(await session.find('.export-menu .export-entry:nth-child(2)'))
    const [dialog] = await waitFor('the save dialog', () => visibleWindows('Save File', app.pid()))
    await run('xdotool', ['windowfocus', '--sync', dialog])
    // The dialog offers the note's name; a full path typed into the name field places it.
    const target = join(app.sandbox.env.HOME!, 'Trip export.html')
    await run('xdotool', ['key', '--clearmodifiers', 'ctrl+a'])
    await run('xdotool', ['type', '--delay', '20', target])
    await screenshot('export-save-dialog')
    await run('xdotool', ['key', 'Return'])

    await waitFor('the file', () => existsSync(target))
    const text = readFileSync(target, 'utf8')
    expect(text.startsWith('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Trip &lt;1&gt;</title><style>body{')).toBe(true)
    expect(text.endsWith('<body><h1>Trip &lt;1&gt;</h1><p>Day one &amp; more</p></body></html>')).toBe(true)
    await waitFor('the toast', () => session.execute('return document.querySelector(".action-toast")?.textContent.includes(arguments[0])', `Saved to ${target}`))

    // Outside the permitted folders, and not picked in a dialog: refused.
    for (const path of [join(outside, 'Trip.html'), join(app.sandbox.env.HOME!, '.bashrc')]) {
      const refused = await pageCommand(session, 'fs.write_text_file', { path, contents: 'x' })
      expect(refused.ok).toBe(false)
      expect(refused.error).toContain('is not allowed')
      expect(existsSync(path)).toBe(false)
    }
  })
})
