import { describe, expect, it } from 'vitest'
import { MemoryFileCommands } from '../../web/core/desktop/testing/memoryFileCommands'
import { browserSuite, eventually, FakeShell } from './harness'
import { dropFiles, openNote, seedAttachments } from './shareSupport'
import { openSignedIn, seed, sent } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

const panel = '.attachment-panel'
const listPath = (id: string) => `/api/notes/${id}/attachments`

async function openPanel(fields = {}) {
  const opened = await openNote(suite, fields)
  await opened.page.getByRole('button', { name: 'Toggle attachments panel' }).click()
  await opened.page.locator(panel).waitFor()
  return opened
}

/** The names the desktop save dialog is asked to offer; every dialog is cancelled. */
function savesOffered(shell: FakeShell): string[] {
  const offered: string[] = []
  shell.on('dialog.save', ({ defaultPath }) => void offered.push(String(defaultPath)))
  return offered
}

const names = (page: import('playwright-core').Page) => page.locator(`${panel} .file-name`).allInnerTexts()
const badge = (page: import('playwright-core').Page) => page.locator('.note-actions .attachment-badge')

describe('attachment panel', () => {
  it('stays in view beside a note scrolled far down, below the top bar', async () => {
    const long = Array.from({ length: 200 }, (_, i) => `<p>Line ${i}</p>`).join('')
    const { page } = await openNote(suite, { content: long })
    await page.locator('.main-column').evaluate((column) => column.scrollTo(0, column.scrollHeight))
    await page.getByRole('button', { name: 'Toggle attachments panel' }).click()
    await page.locator(panel).waitFor()
    await eventually(async () => (await page.getByText('No attachments yet').count()) === 1)
    const [side, bar] = await Promise.all([page.locator('.attachment-side').boundingBox(), page.locator('.note-topbar').boundingBox()])
    const height = await page.evaluate(() => innerHeight)
    expect(side!.y).toBeGreaterThanOrEqual(bar!.y + bar!.height - 1)
    expect(side!.y).toBeLessThan(bar!.y + bar!.height + 5)
    expect(side!.y + side!.height).toBeLessThanOrEqual(height + 1)
    await expect.poll(() => page.getByText('No attachments yet').isVisible()).toBe(true)
  })

  it('uploads dropped files one after the other, in order, and reloads the list once', async () => {
    const { page, note } = await openPanel()
    await eventually(async () => (await page.getByText('No attachments yet').count()) === 1)
    api().clearRequests()
    await dropFiles(page, `${panel} .upload-area`, [
      { name: 'first.txt', type: 'text/plain', text: 'one' },
      { name: 'second.json', type: 'application/json', text: '{"a":1}' },
    ])
    await eventually(async () => (await names(page)).length === 2)
    expect(await names(page)).toEqual(['first.txt', 'second.json'])
    expect(await page.locator(`${panel} .file-size`).allInnerTexts()).toEqual(['3 B', '7 B'])
    expect(await badge(page).innerText()).toBe('2')
    expect(api().requests.filter((r) => r.path.startsWith(listPath(note.id))).map((r) => r.method)).toEqual(['POST', 'POST', 'GET'])
  })

  it('ends a batch at its first failed upload, without reloading the list', async () => {
    const { page, note, consoleErrors } = await openPanel()
    await page.getByText('No attachments yet').waitFor()
    api().clearRequests()
    api().setFault({ pathPrefix: listPath(note.id), method: 'POST', status: 413, count: 1 })
    await dropFiles(page, `${panel} .upload-area`, [
      { name: 'big.bin', type: 'application/octet-stream', text: 'x' },
      { name: 'small.txt', type: 'text/plain', text: 'y' },
    ])
    await eventually(() => consoleErrors.some((e) => e.startsWith('Upload failed:')))
    await page.getByText('No attachments yet').waitFor()
    expect(sent(api(), 'POST', listPath(note.id))).toHaveLength(1)
    expect(sent(api(), 'GET', listPath(note.id))).toHaveLength(0)
  })

  it('uploads the same file chosen twice in a row', async () => {
    const { page } = await openPanel()
    const chooser = page.getByTestId('attachment-chooser')
    for (let i = 1; i <= 2; i++) {
      await chooser.setInputFiles({ name: 'same.txt', mimeType: 'text/plain', buffer: Buffer.from('same') })
      await eventually(async () => (await names(page)).length === i)
    }
  })

  it('shows the count of a note that has attachments as soon as it opens', async () => {
    const note = seed(api()).note({ title: 'With files', content: '<p>x</p>' })
    seedAttachments(api(), note.id, [
      { filename: 'a.txt', mime_type: 'text/plain' },
      { filename: 'b.pdf', mime_type: 'application/pdf' },
      { filename: 'c.zip', mime_type: 'application/zip' },
    ])
    const { page } = await openSignedIn(suite)
    api().clearRequests()
    await page.goto(`${suite.servers.app}/notes/${note.id}`)
    await expect.poll(() => badge(page).textContent()).toBe('3')
    expect(await page.locator(panel).count()).toBe(0)
    expect(sent(api(), 'GET', listPath(note.id))).toHaveLength(1)
  })

  it('saves a download where the desktop save dialog says, from the Downloads folder, byte for byte', async () => {
    const disk = new MemoryFileCommands()
    const shell = new FakeShell()
    let answer: string | null = '/home/u/Downloads/scan.bin'
    shell.on('dialog.save', () => answer)
    for (const cmd of ['fs.open', 'fs.write', 'resources.close']) shell.on(cmd, (args) => disk.handle(cmd, args))
    const { page, note } = await openNote(suite, {}, { shell })
    const bytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i))
    seedAttachments(api(), note.id, [{ filename: 'Q1/Q2 scan.bin', mime_type: 'application/octet-stream', bytes }])
    await page.getByRole('button', { name: 'Toggle attachments panel' }).click()
    await page.getByText('Q1/Q2 scan.bin').click()

    await eventually(() => disk.files.has('/home/u/Downloads/scan.bin'))
    expect(Buffer.from(disk.files.get('/home/u/Downloads/scan.bin')!)).toEqual(bytes)
    expect(shell.calls.find((c) => c.cmd === 'dialog.save')!.args).toEqual({ defaultPath: '$DOWNLOAD/Q1_Q2 scan.bin' })

    // Cancelled: nothing written.
    answer = null
    const row = page.locator('.attachment-row')
    await row.hover()
    await row.getByRole('button', { name: 'Download' }).click()
    await eventually(() => shell.calls.filter((c) => c.cmd === 'dialog.save').length === 2)
    expect(shell.calls.filter((c) => c.cmd === 'fs.open')).toHaveLength(1)
  })

  it('previews JSON as text, downloads an archive at once, and deletes down to "No attachments yet"', async () => {
    const { page, note, shell } = await openNote(suite)
    const offered = savesOffered(shell!)
    seedAttachments(api(), note.id, [
      { filename: 'data.json', mime_type: 'application/json', text: '{"trip": "<b>day</b>"}' },
      { filename: 'photos.zip', mime_type: 'application/zip', text: 'PK' },
    ])
    await page.getByRole('button', { name: 'Toggle attachments panel' }).click()
    await page.getByText('data.json').click()
    const preview = page.getByRole('dialog', { name: 'data.json' })
    await expect.poll(() => preview.locator('pre').innerText()).toBe('{"trip": "<b>day</b>"}')
    await preview.getByRole('button', { name: 'Close' }).click()
    await preview.waitFor({ state: 'detached' })

    await page.getByText('photos.zip').click()
    await eventually(() => offered.length === 1)
    expect(offered).toEqual(['$DOWNLOAD/photos.zip'])
    expect(await page.getByRole('dialog').count()).toBe(0)

    for (const name of ['data.json', 'photos.zip']) {
      const row = page.locator('.attachment-row').filter({ hasText: name })
      await row.hover()
      await row.getByRole('button', { name: 'Delete' }).click()
      await row.waitFor({ state: 'detached' })
    }
    await page.getByText('No attachments yet').waitFor()
    await badge(page).waitFor({ state: 'detached' })
    expect(api().data.attachments).toEqual([])
  })

  it('shows hostile names as text and downloads them under a name a file can have', async () => {
    const { page, note, shell } = await openNote(suite)
    const offered = savesOffered(shell!)
    const long = `${'n'.repeat(296)}.txt`
    seedAttachments(api(), note.id, [
      { filename: '<img src=x onerror="window.__hit=1">.txt', mime_type: 'application/octet-stream' },
      { filename: '../../.bashrc', mime_type: 'application/octet-stream' },
      { filename: 'tab\tnew\nline\u0007.bin', mime_type: 'application/octet-stream' },
      { filename: long, mime_type: 'application/octet-stream' },
    ])
    await page.getByRole('button', { name: 'Toggle attachments panel' }).click()
    await eventually(async () => (await names(page)).length === 4)
    expect(await page.locator(`${panel} img`).count()).toBe(0)
    expect(await page.locator(`${panel} .file-name`).first().textContent()).toBe('<img src=x onerror="window.__hit=1">.txt')

    for (const [i, row] of (await page.locator('.attachment-row').all()).entries()) {
      await row.hover()
      await row.getByRole('button', { name: 'Download' }).click()
      await eventually(() => offered.length === i + 1)
    }
    expect(offered.slice(0, 3)).toEqual(['$DOWNLOAD/<img src=x onerror="window.__hit=1">.txt', '$DOWNLOAD/_.._.bashrc', '$DOWNLOAD/tab_new_line_.bin'])
    expect(offered[3].length).toBeLessThanOrEqual('$DOWNLOAD/'.length + 150)
    expect(offered[3].endsWith('.txt')).toBe(true)
    expect(await page.evaluate(() => (window as { __hit?: number }).__hit)).toBeUndefined()
  })

  it('shows an empty list and no count for a garbage answer', async () => {
    const { page, note } = await openNote(suite)
    seedAttachments(api(), note.id, [{ filename: 'real.txt', mime_type: 'text/plain' }])
    api().setFault({ pathPrefix: listPath(note.id), method: 'GET', status: 200, body: { attachments: 'no' } })
    await page.getByRole('button', { name: 'Toggle attachments panel' }).click()
    await page.getByText('No attachments yet').waitFor()
    expect(await badge(page).count()).toBe(0)
  })

  it('becomes a bottom sheet in a narrow window', async () => {
    const { page } = await openPanel()
    await page.setViewportSize({ width: 600, height: 800 })
    const box = (await page.locator('.attachment-side').boundingBox())!
    expect(box.x).toBe(0)
    expect(box.width).toBe(600)
    expect(Math.round(box.y + box.height)).toBe(800)
  })
})
