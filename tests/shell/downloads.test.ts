import { execFile } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { DEMO_EMAIL, findUserByEmail } from '../fixture-server/routes/auth.mjs'
import { createAttachmentRecord } from '../fixture-server/routes/attachments.mjs'
import { createNoteRecord } from '../fixture-server/routes/notes.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, makeSandbox, screenshot, visibleWindows, waitFor, type DrivenApp } from './harness'
import { signIn } from './signInPage'

const run = promisify(execFile)

/** A one-page PDF that is a black box on white. */
function blackBoxPdf(): Buffer {
  const content = '0 0 0 rg 72 72 468 648 re f'
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ]
  let pdf = '%PDF-1.4\n'
  const offsets: number[] = []
  objects.forEach((body, i) => {
    offsets.push(pdf.length)
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`
  })
  const xref = pdf.length
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`
  return Buffer.from(pdf, 'latin1')
}

describe('files the desktop window saves and shows', () => {
  let server: Awaited<ReturnType<typeof startFixtureServer>>
  let app: DrivenApp
  let downloads = ''
  // Over one message's worth, so that the bytes go to the shell in several pieces.
  const archive = randomBytes(3 * 1024 * 1024 + 4099)
  let noteId = ''

  beforeAll(async () => {
    server = await startFixtureServer()
    server.seed((data: unknown, fixture: unknown) => {
      const note = createNoteRecord(data, findUserByEmail(data, DEMO_EMAIL), { title: 'Q1/Q2 plan', content: '<p>see files</p>' })
      noteId = note.id
      createAttachmentRecord(data, fixture, note, { filename: 'Q1/Q2 scan.bin', bytes: archive })
      createAttachmentRecord(data, fixture, note, { filename: 'page.pdf', mime_type: 'application/pdf', bytes: blackBoxPdf() })
    })
    const sandbox = makeSandbox()
    downloads = join(sandbox.env.HOME!, 'Downloads')
    mkdirSync(downloads)
    writeFileSync(join(sandbox.env.XDG_CONFIG_HOME!, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    app = await launchDriven(sandbox)
    await signIn(app, server.url)
    const { session } = app
    await session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, `/notes/${noteId}`)
    // The count shows before the panel is opened.
    await waitFor('the attachment count', () => session.execute('return document.querySelector(".attachment-badge")?.textContent === "2"'))
    await session.click(await session.find('button[aria-label="Toggle attachments panel"]'))
    await waitFor('the attachment rows', () => session.execute('return document.querySelectorAll(".attachment-row").length === 2'))
  })
  afterAll(async () => {
    await app?.stop()
    await server?.close()
  })

  it('saves a download through the save dialog, into the Downloads folder under its cleaned name, byte for byte', async () => {
    const { session } = app
    // Hidden until the row is hovered: clicked from the page.
    await session.execute('document.querySelectorAll(".attachment-row")[0].querySelector("button[title=Download]").click()')
    const [dialog] = await waitFor('the save dialog', () => visibleWindows('Save File', app.pid()))
    // The window goes on drawing and answering while the dialog is open.
    expect(await session.execute('return document.querySelector(".note-title")?.value')).toBe('Q1/Q2 plan')
    await run('xdotool', ['windowfocus', '--sync', dialog])
    await screenshot('download-save-dialog')
    await run('xdotool', ['key', 'Return'])

    const target = join(downloads, 'Q1_Q2 scan.bin')
    await waitFor('the whole file', () => existsSync(target) && statSync(target).size === archive.length)
    expect(readFileSync(target).equals(archive)).toBe(true)
  })

  it('offers an export under a name a file can have, in the home folder', async () => {
    const { session } = app
    await session.click(await session.find('button[title="Export"]'))
    await session.click(await session.find('.export-menu .export-entry:nth-child(1)'))
    const [dialog] = await waitFor('the save dialog', () => visibleWindows('Save File', app.pid()))
    await run('xdotool', ['windowfocus', '--sync', dialog])
    await run('xdotool', ['key', 'Return'])
    const target = join(app.sandbox.env.HOME!, 'Q1_Q2 plan.md')
    await waitFor('the export', () => existsSync(target))
    expect(readFileSync(target, 'utf8')).toBe('see files')
  })
})
