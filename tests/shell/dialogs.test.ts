import { execFile } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { basename, join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchDriven, pageCommand, screenshot, visibleWindows, waitFor, type DrivenApp } from './harness'

const run = promisify(execFile)

/** The files the program's dialog titled `title` shows selected, read as a screen reader does. */
async function selectedInDialog(app: DrivenApp, title: string): Promise<string[]> {
  const { stdout } = await run('/usr/bin/python3', [join(import.meta.dirname, 'fileChooser.py'), String(app.pid()), title], {
    env: app.sandbox.env,
  })
  return JSON.parse(stdout)
}

// Confirms (or cancels) the dialog titled `title` as it opened: on the default path.
async function answerDialog(title: string, name: string, key = 'Return') {
  const [dialog] = await waitFor(`the "${title}" dialog`, () => visibleWindows(title))
  await run('xdotool', ['windowfocus', '--sync', dialog])
  await screenshot(name)
  await run('xdotool', ['key', key])
}

describe('native dialogs and the files they open up', () => {
  let app: DrivenApp
  let outside: string
  beforeAll(async () => {
    app = await launchDriven()
    // Outside the program's home folder, so only a dialog can open it up.
    outside = mkdtempSync(join(tmpdir(), 'qs-outside-'))
  })
  afterAll(async () => {
    await app?.stop()
    rmSync(outside, { recursive: true, force: true })
  })

  it('saves where the user chose, from the default path, even outside the home folder', async () => {
    const target = join(outside, 'quorin-backup.json')
    expect((await pageCommand(app.session, 'fs.write_text_file', { path: target, contents: '{}' })).ok).toBe(false)

    const picked = pageCommand(app.session, 'dialog.save', {
      defaultPath: target,
      filters: [{ name: 'JSON', extensions: ['json'] }],
    })
    await answerDialog('Save File', 'save-dialog')
    expect(await picked).toEqual({ ok: true, value: JSON.stringify(target) })

    expect(await pageCommand(app.session, 'fs.write_text_file', { path: target, contents: '{"app":"Quorin"}' })).toEqual({
      ok: true,
      value: 'null',
    })
    expect(readFileSync(target, 'utf8')).toBe('{"app":"Quorin"}')
    // Only that file.
    const neighbour = join(outside, 'other.json')
    expect((await pageCommand(app.session, 'fs.write_text_file', { path: neighbour, contents: 'x' })).ok).toBe(false)
  })

  it('opens the file the user picked, and nothing else', async () => {
    const file = join(outside, 'notes.md')
    writeFileSync(file, '# From outside\n')
    writeFileSync(join(outside, 'other.md'), 'not picked')
    const picked = pageCommand(app.session, 'dialog.open', {
      defaultPath: file,
      filters: [{ name: 'Markdown', extensions: ['md'] }],
    })
    // The dialog reads the folder before it selects the file; Return before that opens nothing.
    await waitFor('the default file selected', async () => (await selectedInDialog(app, 'Open File')).includes(basename(file)))
    await answerDialog('Open File', 'open-dialog')
    expect(await picked).toEqual({ ok: true, value: JSON.stringify(file) })
    expect(await pageCommand(app.session, 'fs.read_text_file', { path: file })).toEqual({
      ok: true,
      value: JSON.stringify('# From outside\n'),
    })
    expect((await pageCommand(app.session, 'fs.read_text_file', { path: join(outside, 'other.md') })).ok).toBe(false)
  })

  it('answers null when the dialog is cancelled', async () => {
    const picked = pageCommand(app.session, 'dialog.open')
    await answerDialog('Open File', 'cancelled-dialog', 'Escape')
    expect(await picked).toEqual({ ok: true, value: 'null' })
  })
})
