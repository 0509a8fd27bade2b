import { execFile } from 'node:child_process'
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, screenshot, visibleWindows, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

const run = promisify(execFile)

describe('the settings page in the program', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp
  const configFile = (name: string) => join(app.sandbox.env.XDG_CONFIG_HOME!, 'com.quorin.desktop', name)
  const autostartEntry = () => join(app.sandbox.env.XDG_CONFIG_HOME!, 'autostart', 'Quorin.desktop')

  const pageHas = (text: string) => app.session.execute<boolean>('return document.body.innerText.includes(arguments[0])', text)
  async function clickButton(label: string): Promise<void> {
    const clicked = await app.session.execute<boolean>(
      `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0])
       if (b) b.click()
       return !!b`,
      label,
    )
    expect(clicked, label).toBe(true)
  }
  async function chooseTab(label: string): Promise<void> {
    await clickButton(label)
    await waitFor(`the ${label} tab`, () =>
      app.session.execute('return document.querySelector(".settings-tab.active")?.textContent.trim() === arguments[0]', label),
    )
  }

  /**
   * Types a full path into the file dialog titled `title` and confirms it. A
   * Return can first take the location bar's completion, so it is pressed
   * again, a second apart, until the dialog has gone.
   */
  async function answerWithPath(title: string, path: string, before: string): Promise<void> {
    const [dialog] = await waitFor(`the "${title}" dialog`, () => visibleWindows(title))
    await run('xdotool', ['windowfocus', '--sync', dialog])
    await run('xdotool', ['key', before])
    await run('xdotool', ['type', '--delay', '20', path])
    await waitFor(`the "${title}" dialog to close`, async () => {
      if ((await visibleWindows(title)).length === 0) return true
      await run('xdotool', ['windowfocus', '--sync', dialog]).catch(() => undefined)
      await run('xdotool', ['key', 'Return'])
      await new Promise((r) => setTimeout(r, 1000))
      return false
    })
  }

  beforeAll(async () => {
    server = await startFixtureServer()
    app = await launchDriven()
    await signIn(app, server.url)
    await app.session.execute('document.querySelector("[aria-label=Settings]").click()')
    await waitFor('the settings page', () => app.session.execute('return !!document.querySelector(".settings-page h1")'))
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  it('records Ctrl+Shift+K, which the shell stores and which then opens the quick-note window', async () => {
    await chooseTab('General')
    // The shell's own shortcut was loaded into the field.
    await waitFor('the current shortcut', () => app.session.execute('return document.querySelector(".shortcut-input").value === "Ctrl+Space"'))
    const field = await app.session.find('.shortcut-input')
    await app.session.click(field)
    await waitFor('recording', () => app.session.execute('return document.querySelector(".shortcut-input").placeholder === "Press keys..."'))
    const [main] = await visibleWindows('Quorin')
    await run('xdotool', ['windowfocus', '--sync', main])
    await run('xdotool', ['key', 'ctrl+shift+k'])
    await waitFor('the success message', () => pageHas('Shortcut updated to Ctrl+Shift+K'))
    expect(readFileSync(configFile('shortcut.txt'), 'utf8')).toBe('Ctrl+Shift+K')
    await screenshot('settings-shortcut', app.session)

    await run('xdotool', ['key', 'ctrl+shift+k'])
    await waitFor('the quick-note window', () => visibleWindows('Quick Note'))
  })

  it('shows the open-source licences in the window and comes back to the settings', async () => {
    const { session } = app
    await session.click(await session.find('.licences-link'))
    await waitFor('the licences', () => session.execute('return (document.querySelector(".licences-text")?.textContent ?? "").includes("Third-party licences")'))
    expect(await session.execute('return location.pathname')).toBe('/settings')
    await screenshot('settings-licences', session)
    await session.click(await session.find('.licences-close'))
    await waitFor('the settings again', () => session.execute('return !document.querySelector(".licences-dialog") && !!document.querySelector(".settings-page h1")'))
  })

  it('turns start at login on and off through the autostart entry', async () => {
    await chooseTab('General')
    expect(existsSync(autostartEntry())).toBe(false)
    await app.session.click(await app.session.find('input[aria-label="Run at Startup"]'))
    await waitFor('the autostart entry', () => existsSync(autostartEntry()))
    expect(readFileSync(autostartEntry(), 'utf8')).toMatch(/^Exec=".*quorin" --autostart$/m)
    await waitFor('the on message', () => pageHas('Quorin will start automatically on login'))

    await app.session.click(await app.session.find('input[aria-label="Start Minimized"]'))
    await waitFor('start minimized stored', () => existsSync(configFile('start_minimized.txt')) && readFileSync(configFile('start_minimized.txt'), 'utf8') === 'true')

    await app.session.click(await app.session.find('input[aria-label="Run at Startup"]'))
    await waitFor('the entry to go', () => !existsSync(autostartEntry()))
    await waitFor('the off message', () => pageHas('Automatic startup disabled'))
    expect(readFileSync(configFile('start_minimized.txt'), 'utf8')).toBe('false')
    expect(await app.session.execute('return !!document.querySelector("input[aria-label=\'Start Minimized\']")')).toBe(false)
  })

  it('exports a backup through the save dialog, a note whose own request fails as the list gave it', async () => {
    let failing = ''
    server.seed((data: never) => {
      createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Shell backup note', content: '<p>kept</p>' })
      failing = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Failing note', content: '<p>listed</p>' }).id
    })
    server.setFault({ method: 'GET', pathPrefix: `/api/notes/${failing}`, status: 500 })
    await chooseTab('Data')
    await clickButton('Export All Notes')
    const target = join(app.sandbox.env.HOME!, 'quorin-backup-test.json')
    await answerWithPath('Save File', target, 'ctrl+a')
    await waitFor('the backup message', () => pageHas('notes exported'))
    const file = JSON.parse(readFileSync(target, 'utf8'))
    expect(file.app).toBe('Quorin')
    expect(file.notes.map((n: { title: string }) => n.title)).toContain('Shell backup note')
    const listed = file.notes.find((n: { id: string }) => n.id === failing)
    expect(listed).toMatchObject({ title: 'Failing note', content: '<p>listed</p>' })
    expect('tags' in listed).toBe(false)
    expect(file.notes.find((n: { title: string }) => n.title === 'Shell backup note').tags).toEqual([])
    expect(await pageHas(`Backup saved — ${file.notes.length} notes exported`)).toBe(true)
  })

  it('restores the exported file through the open dialog, with the same notes arriving', async () => {
    const target = join(app.sandbox.env.HOME!, 'quorin-backup-test.json')
    const file = JSON.parse(readFileSync(target, 'utf8'))
    const before = server.data.notes.length
    await chooseTab('Data')
    await clickButton('Import Backup')
    await answerWithPath('Open File', target, 'ctrl+l')
    await waitFor('the restore message', () => pageHas(`Restored ${file.notes.length} items from backup`), 60_000)
    const titles = server.data.notes.slice(before).map((n: { title: string }) => n.title)
    expect(titles).toContain('Shell backup note')
    expect(titles).toHaveLength(file.notes.length)
  })

  it('restores a backup larger than a whole-file read allows (32 MiB), read in pieces', async () => {
    // 36 notes of about 1.1 MB each, in characters of one to four bytes.
    const content = (i: number) => `<p>${i} ` + 'aé€😀'.repeat(110_000) + '</p>'
    const notes = Array.from({ length: 36 }, (_, i) => ({ id: `big-${i}`, type: 'note', title: `Large ${i}`, content: content(i), parent_id: null }))
    const target = join(app.sandbox.env.HOME!, 'quorin-large-backup.json')
    writeFileSync(target, JSON.stringify({ exported_at: new Date().toISOString(), app: 'Quorin', version: 1, notes, tags: [] }, null, 2))
    expect(statSync(target).size).toBeGreaterThan(32 * 1024 * 1024)
    const before = server.data.notes.length
    await chooseTab('Data')
    await clickButton('Import Backup')
    await answerWithPath('Open File', target, 'ctrl+l')
    await waitFor('the restore message', () => pageHas(`Restored ${notes.length} items from backup`), 180_000)
    const restored = server.data.notes.slice(before) as { title: string; content: string }[]
    expect(restored.map((n) => n.title)).toEqual(notes.map((n) => n.title))
    expect(restored.every((n, i) => n.content === notes[i].content)).toBe(true)
  }, 240_000)
})
