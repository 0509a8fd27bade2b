// Pasted and dropped images on the note page against the fixture server: the
// picture stays where it was put while it uploads and after, whatever is
// typed meanwhile, and lands in its own note when the user has moved on.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { browserSuite, eventually } from './harness'
import { openNote, storedNote } from './shareSupport'
import { draggable, seed, sent } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

const editorOf = (page: Page) => page.locator('.note-content .quorin-editor')

// A 1x1 transparent PNG.
const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='
const IMG_TAIL = 'style="margin-left:auto;margin-right:auto;display:block;max-width:100%" data-alignment="center">'

/** The one attachment of the note on the server, once it exists. */
async function uploadedTo(noteId: string): Promise<string> {
  const of = () => (api().data.attachments as { id: string; note_id: string }[]).filter((a) => a.note_id === noteId)
  await eventually(() => of().length === 1)
  return of()[0].id
}

const publicImg = (id: string) => `<img src="${api().url}/api/public/attachments/${id}" ${IMG_TAIL}`

/** Pastes a picture as a copied file. */
async function pasteFile(page: Page): Promise<void> {
  await editorOf(page).evaluate((el, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))
    const dt = new DataTransfer()
    dt.items.add(new File([bytes], 'dot.png', { type: 'image/png' }))
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))
  }, PNG_BASE64)
}

/** Pastes HTML whose picture has a blob: address, as the desktop web view hands over a copied picture, or a data: one. */
async function pasteHtmlImage(page: Page, kind: 'blob' | 'data'): Promise<void> {
  await editorOf(page).evaluate(
    (el, { base64, kind }) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))
      const src = kind === 'blob' ? URL.createObjectURL(new Blob([bytes], { type: 'image/png' })) : `data:image/png;base64,${base64}`
      const dt = new DataTransfer()
      dt.setData('text/html', `<meta charset="utf-8"><img src="${src}">`)
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))
    },
    { base64: PNG_BASE64, kind },
  )
}

/** Waits for the note's content on the server to satisfy the check, and gives it. */
async function savedWhen(noteId: string, check: (html: string) => boolean): Promise<string> {
  await eventually(() => check(storedNote(api(), noteId).content))
  return storedNote(api(), noteId).content
}

async function caretAfter(page: Page, text: string): Promise<void> {
  await editorOf(page).getByText(text, { exact: true }).click()
  await page.keyboard.press('End')
}

describe('a pasted image', () => {
  it.each([
    { when: 'typed on after it shows', uploadDelayMs: 0 },
    { when: 'typed on while it uploads', uploadDelayMs: 1500 },
  ])('stays where it was pasted, $when; the saved note holds its server address and the text', async ({ uploadDelayMs }) => {
    const { page, note } = await openNote(suite, { content: '<p>before</p><p>end</p>' })
    if (uploadDelayMs) api().setFault({ pathPrefix: `/api/notes/${note.id}/attachments`, method: 'POST', delayMs: uploadDelayMs })
    await caretAfter(page, 'before')
    await pasteFile(page)
    if (!uploadDelayMs) {
      await uploadedTo(note.id)
      await editorOf(page).locator('.resizable-image-container img').waitFor()
    }
    await page.keyboard.type('typed on')
    const id = await uploadedTo(note.id)
    await page.keyboard.type(' and more')
    const html = await savedWhen(note.id, (h) => h.includes('and more') && h.includes('<img'))
    expect(html).toBe(`<p>before</p>${publicImg(id)}<p>typed on and more</p><p>end</p>`)
    expect(await editorOf(page).locator('.resizable-image-container').count()).toBe(1)
  })

  it.each(['blob', 'data'] as const)('arriving as HTML with a %s: address is uploaded, and no such address is saved', async (kind) => {
    const { page, note } = await openNote(suite, { content: '<p>before</p>' })
    api().setFault({ pathPrefix: `/api/notes/${note.id}/attachments`, method: 'POST', delayMs: 1200 })
    await caretAfter(page, 'before')
    await pasteHtmlImage(page, kind)
    await editorOf(page).locator('.resizable-image-container img').waitFor()
    await page.keyboard.type('x')
    // While it uploads, a save carries the text without the temporary address.
    await savedWhen(note.id, (h) => h.includes('<p>x</p>'))
    expect(storedNote(api(), note.id).content).not.toMatch(/blob:|data:/)
    const id = await uploadedTo(note.id)
    const html = await savedWhen(note.id, (h) => h.includes('<img'))
    expect(html).toBe(`<p>before</p>${publicImg(id)}<p>x</p>`)
  })

  it('that the server refuses for good is kept inside the note, never under a blob: address, and the user is told', async () => {
    const { page, note } = await openNote(suite, { content: '<p>before</p>' })
    api().setFault({ pathPrefix: `/api/notes/${note.id}/attachments`, method: 'POST', status: 413 })
    await caretAfter(page, 'before')
    await pasteHtmlImage(page, 'blob')
    await page.locator('.image-upload-notice', { hasText: 'could not be uploaded' }).waitFor()
    const html = await savedWhen(note.id, (h) => h.includes('<img'))
    expect(html).toContain(`src="data:image/png;base64,${PNG_BASE64}"`)
    expect(html).not.toContain('blob:')
  })
})

describe('an upload that cannot end now', () => {
  const attachmentsOf = (noteId: string) => (api().data.attachments as { id: string; note_id: string }[]).filter((a) => a.note_id === noteId)

  it.each([
    { how: 'pasted while the server is away', fault: { down: true }, reload: false },
    { how: 'whose answer was cut after the server made it', fault: { cutReply: true, count: 1 }, reload: false },
    { how: 'waiting for the server when the page went', fault: { down: true }, reload: true },
    // The server may make the attachment after the page went: a second one may be made, never a second image.
    { how: 'under way when the page went', fault: { delayMs: 2000 }, reload: true },
  ])('$how: the saved note holds its server address and no data: image', async ({ fault, reload }) => {
    const { page, note } = await openNote(suite, { content: '<p>before</p>' })
    api().setFault({ pathPrefix: `/api/notes/${note.id}/attachments`, method: 'POST', ...fault })
    await caretAfter(page, 'before')
    await pasteFile(page)
    await page.keyboard.type('typed')
    await savedWhen(note.id, (h) => h.includes('typed'))
    if (fault.down) await page.locator('.image-upload-notice', { hasText: 'will be uploaded when the server answers again' }).waitFor()
    if (reload) {
      await page.reload()
      await page.getByLabel('Title').waitFor()
    }
    api().clearFaults()
    await page.evaluate(() => window.dispatchEvent(new Event('online')))
    const html = await savedWhen(note.id, (h) => h.includes('<img'))
    expect(html).not.toMatch(/data:|blob:/)
    expect(html.match(/<img/g)).toHaveLength(1)
    await api().idle()
    const made = attachmentsOf(note.id)
    if (!('delayMs' in fault)) expect(made).toHaveLength(1)
    expect(made.some((a) => html.includes(publicImg(a.id)))).toBe(true)
  })

  it('undone before it ended and redone after: the image takes its server address and is saved', async () => {
    const { page, note } = await openNote(suite, { content: '<p>before</p>' })
    api().setFault({ pathPrefix: `/api/notes/${note.id}/attachments`, method: 'POST', delayMs: 5000 })
    await caretAfter(page, 'before')
    await pasteFile(page)
    await editorOf(page).locator('.resizable-image-container img').waitFor()
    await page.keyboard.press('Control+z')
    await eventually(async () => (await editorOf(page).locator('img').count()) === 0)
    // Undone while the upload was still out: the server makes the attachment only when it answers.
    expect(attachmentsOf(note.id)).toHaveLength(0)
    const id = await uploadedTo(note.id)
    await api().idle()
    await page.keyboard.press('Control+Shift+z')
    await editorOf(page).locator('.resizable-image-container img').waitFor()
    const html = await savedWhen(note.id, (h) => h.includes('<img'))
    expect(html).toContain(publicImg(id))
  })
})

describe('an upload that ends after the user opened another note', () => {
  it('lands in place in the note it was pasted into, and leaves the other note alone', async () => {
    const other = seed(api()).note({ title: 'Elsewhere', content: '<p>other text</p>' })
    const { page, note } = await openNote(suite, { title: 'Pictures', content: '<p>one</p><p>two</p>' })
    api().setFault({ pathPrefix: `/api/notes/${note.id}/attachments`, method: 'POST', delayMs: 2000 })
    await caretAfter(page, 'one')
    await pasteFile(page)
    await editorOf(page).locator('.resizable-image-container img').waitFor()
    await draggable(page, 'Elsewhere').click()
    await eventually(async () => (await page.getByLabel('Title').inputValue()) === 'Elsewhere')
    const id = await uploadedTo(note.id)
    const html = await savedWhen(note.id, (h) => h.includes('<img'))
    // The caret's new line after the picture came with it.
    expect(html).toBe(`<p>one</p>${publicImg(id)}<p></p><p>two</p>`)
    await api().idle()
    expect(storedNote(api(), other.id).content).toBe('<p>other text</p>')
    expect(await editorOf(page).locator('img').count()).toBe(0)
    expect(sent(api(), 'PUT', `/api/notes/${other.id}`)).toHaveLength(0)
  })

  it('lands in the open editor when the user came back to the note before it ended', async () => {
    seed(api()).note({ title: 'Elsewhere', content: '<p>other text</p>' })
    const { page, note } = await openNote(suite, { title: 'Pictures', content: '<p>one</p><p>two</p>' })
    api().setFault({ pathPrefix: `/api/notes/${note.id}/attachments`, method: 'POST', delayMs: 2500 })
    await caretAfter(page, 'one')
    await pasteFile(page)
    await editorOf(page).locator('.resizable-image-container img').waitFor()
    await draggable(page, 'Elsewhere').click()
    await eventually(async () => (await page.getByLabel('Title').inputValue()) === 'Elsewhere')
    await draggable(page, 'Pictures').click()
    await eventually(async () => (await page.getByLabel('Title').inputValue()) === 'Pictures')
    const id = await uploadedTo(note.id)
    await editorOf(page).locator('.resizable-image-container img').waitFor()
    await caretAfter(page, 'two')
    await page.keyboard.type(' typed')
    const html = await savedWhen(note.id, (h) => h.includes('typed'))
    expect(html).toBe(`<p>one</p>${publicImg(id)}<p></p><p>two typed</p>`)
  })
})
