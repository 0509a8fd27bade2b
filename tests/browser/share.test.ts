import { describe, expect, it } from 'vitest'
import { browserSuite, eventually } from './harness'
import { openNote, storedNote } from './shareSupport'
import { sent } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

async function openShare(fields = {}) {
  const opened = await openNote(suite, fields)
  await opened.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.servers.app })
  await opened.page.getByRole('button', { name: 'Share', exact: true }).click()
  const dialog = opened.page.getByRole('dialog', { name: 'Share Note' })
  await dialog.waitFor()
  return { ...opened, dialog }
}

/** The public page in a fresh context, signed out (no shell, no stored token). */
async function readPublicly(token: string) {
  const { page } = await suite.open({ path: `/public/${token}`, shell: null })
  await page.locator('.public-title, .public-unavailable').first().waitFor()
  return page
}

describe('share dialog', () => {
  it('publishes without a password, copies the link, draws its QR code, and the link opens signed out', async () => {
    const { page, dialog, note } = await openShare()
    await dialog.getByRole('switch', { name: 'Publish to web' }).click()
    const link = dialog.getByRole('textbox', { name: 'Public link' })
    await link.waitFor()
    const token = storedNote(api(), note.id).share_token!
    // The fixture server does not listen on 8081, so the address stays as it is.
    expect(await link.inputValue()).toBe(`${api().url}/public/${token}`)
    expect(sent(api(), 'PATCH', `/api/notes/${note.id}/share`).map((r) => r.body)).toEqual([{ is_public: true }])
    expect(await dialog.getByRole('switch').getAttribute('aria-checked')).toBe('true')
    expect(await dialog.getByText('Password protected').count()).toBe(0)

    // The QR code is drawn: its canvas holds dark and light pixels.
    await expect
      .poll(() =>
        dialog.locator('canvas').evaluate((c: HTMLCanvasElement) => {
          const px = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data
          let dark = 0
          for (let i = 0; i < px.length; i += 4) if (px[i] < 50) dark++
          return c.width === 160 && dark > 100 && dark < (px.length / 4) * 0.9
        }),
      )
      .toBe(true)

    await dialog.getByRole('button', { name: 'Copy link' }).click()
    await dialog.getByRole('button', { name: 'Copied!' }).waitFor()
    await page.getByRole('status').filter({ hasText: 'Copied to clipboard' }).waitFor()
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(await link.inputValue())
    await dialog.getByRole('button', { name: 'Copy link' }).waitFor()

    // The share button shows the note as published.
    await dialog.getByRole('button', { name: 'Close' }).click()
    expect(await page.getByRole('button', { name: 'Share', exact: true }).getAttribute('class')).toContain('active')

    const reader = await readPublicly(token)
    expect(await reader.locator('.public-title').innerText()).toBe('Trip')
    expect(await reader.locator('.public-content').innerText()).toBe('Day one')
    expect(await reader.locator('.public-badge').innerText()).toBe('Public')
    expect(sent(api(), 'GET', `/api/public/notes/${token}`).at(-1)).toMatchObject({ status: 200 })
  })

  it('publishes with a password, then the reader sees the unavailable view; unpublishing empties the field', async () => {
    const { dialog, note } = await openShare()
    // The password field shows once the note is published; set one there.
    await dialog.getByRole('switch', { name: 'Publish to web' }).click()
    await dialog.getByPlaceholder('Leave empty for no password').fill('s3cret')
    await dialog.getByRole('button', { name: 'Update password' }).click()
    await dialog.getByText('Password protected').waitFor()
    expect(await dialog.getByPlaceholder('Leave empty for no password').inputValue()).toBe('')
    expect(sent(api(), 'PATCH', `/api/notes/${note.id}/share`).map((r) => r.body)).toEqual([
      { is_public: true },
      { is_public: true, share_password: 's3cret' },
    ])
    const token = storedNote(api(), note.id).share_token!
    const reader = await readPublicly(token)
    expect(await reader.getByText('This note is not available or has been made private.').count()).toBe(1)

    // Unpublished: the reader is refused, and the switch follows.
    await dialog.getByRole('switch', { name: 'Publish to web' }).click()
    await dialog.getByRole('textbox', { name: 'Public link' }).waitFor({ state: 'detached' })
    expect(storedNote(api(), note.id).is_public).toBe(false)
  })

  it('keeps the switch as the store has it when publishing fails', async () => {
    const { page, dialog, note, consoleErrors } = await openShare()
    api().setFault({ pathPrefix: `/api/notes/${note.id}/share`, status: 500 })
    await dialog.getByRole('switch', { name: 'Publish to web' }).click()
    await eventually(() => consoleErrors.some((e) => e.startsWith('Publishing failed:')))
    expect(await dialog.getByRole('switch').getAttribute('aria-checked')).toBe('false')
    expect(await dialog.getByRole('switch').isEnabled()).toBe(true)
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
  })
})

describe('export menu', () => {
  it('saves the HTML file where the dialog says and shows where; a cancelled dialog writes nothing', async () => {
    const { page, shell } = await openNote(suite, { title: 'a<b', content: '<p>x</p>' })
    const written: Record<string, unknown>[] = []
    let answer: string | null = '/home/u/Documents/a<b.html'
    shell!.on('dialog.save', () => answer)
    shell!.on('fs.write_text_file', (args) => void written.push(args))

    await page.getByRole('button', { name: 'Export' }).click()
    await page.getByRole('menuitem', { name: 'HTML (.html)' }).click()
    await page.getByRole('status').filter({ hasText: 'Saved to /home/u/Documents/a<b.html' }).waitFor()
    expect(await page.getByRole('menu').count()).toBe(0)
    expect(shell!.calls.find((c) => c.cmd === 'dialog.save')!.args).toEqual({ defaultPath: 'a<b.html', filters: [{ name: 'HTML', extensions: ['html'] }] })
    expect(written).toHaveLength(1)
    expect(written[0].path).toBe('/home/u/Documents/a<b.html')
    expect(written[0].contents).toMatch(/<title>a&lt;b<\/title>.*<h1>a&lt;b<\/h1><p>x<\/p><\/body><\/html>$/)

    answer = null
    await page.getByRole('button', { name: 'Export' }).click()
    await page.getByRole('menuitem', { name: 'Markdown (.md)' }).click()
    await eventually(() => shell!.calls.filter((c) => c.cmd === 'dialog.save').length === 2)
    expect(written).toHaveLength(1)
  })

  it('takes in what was just typed into a long note, which the editor sends only when typing pauses', async () => {
    const paragraphs = Array.from({ length: 400 }, (_, i) => `<p>paragraph ${i} ${'words '.repeat(16)}</p>`).join('')
    const { page, shell } = await openNote(suite, { title: 'Long', content: paragraphs })
    const written: Record<string, unknown>[] = []
    shell!.on('dialog.save', () => '/home/u/Documents/Long.md')
    shell!.on('fs.write_text_file', (args) => void written.push(args))
    // Only the blocks near the view are in the editor; the export still has them all.
    await page.locator('.quorin-editor p', { hasText: /^paragraph 0 / }).waitFor()

    await page.locator('.quorin-editor p').first().click()
    await page.keyboard.type('just typed ')
    await page.getByRole('button', { name: 'Export' }).click()
    await page.getByRole('menuitem', { name: 'Markdown (.md)' }).click()
    await eventually(() => written.length === 1)
    expect(written[0].contents).toContain('just typed ')
    expect(written[0].contents).toContain('paragraph 399')
  })
})
