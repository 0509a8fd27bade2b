// The rich-text editor on the note page against the fixture server: the "/"
// and "@" menus, formulas and diagrams, image paste with its fallbacks, block
// moves by the drag handle, table overlays, and content that must stay inert.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { browserSuite, eventually } from './harness'
import { openNote, seedAttachments, storedNote } from './shareSupport'
import { seed, sent, waitForPath } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

const editorOf = (page: Page) => page.locator('.note-content .quorin-editor')

/** Puts the caret at the end of the editor's text. */
async function caretAtEnd(page: Page): Promise<void> {
  await editorOf(page).click()
  await page.keyboard.press('Control+End')
}

/** Waits until the note's content on the server contains the text, and gives the content. */
async function savedWith(noteId: string, text: string): Promise<string> {
  await eventually(() => storedNote(api(), noteId).content.includes(text))
  return storedNote(api(), noteId).content
}

/** Pastes one file into the editor, as the clipboard hands over a copied picture. */
async function pasteFile(page: Page, file: { name: string; type: string; base64: string }): Promise<void> {
  await editorOf(page).evaluate((el, f) => {
    const bytes = Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))
    const dt = new DataTransfer()
    dt.items.add(new File([bytes], f.name, { type: f.type }))
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))
  }, file)
}

// A 1x1 transparent PNG.
const PNG = { name: 'dot.png', type: 'image/png', base64: 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=' }

describe('the "/" menu', () => {
  it('"/tab" and Enter replace the typed text by a 3x3 table whose first row is the header', async () => {
    const { page, note } = await openNote(suite, { content: '<p>Intro</p>' })
    await caretAtEnd(page)
    await page.keyboard.press('Enter')
    await page.keyboard.type('/tab')
    const items = page.locator('.slash-menu .slash-item')
    await eventually(async () => (await items.allTextContents()).join('|') === '▦TableInsert a 3x3 table')
    await page.keyboard.press('Enter')
    const table = editorOf(page).locator('table')
    await table.waitFor()
    expect(await table.locator('tr').count()).toBe(3)
    expect(await table.locator('tr').first().locator('th').count()).toBe(3)
    expect(await table.locator('td').count()).toBe(6)
    await page.locator('.slash-menu').waitFor({ state: 'detached' })
    const html = await savedWith(note.id, '<th')
    expect(html).toMatch(/^<p>Intro<\/p><table/)
    expect(html).not.toContain('<p>/tab')
  })

  it('inserts a block formula that stores and renders what was typed after Ctrl+Enter', async () => {
    const { page, note } = await openNote(suite, { content: '<p></p>' })
    await caretAtEnd(page)
    await page.keyboard.type('/math')
    await page.locator('.slash-item-active', { hasText: 'Math Formula' }).waitFor()
    await page.keyboard.press('Enter')
    const source = editorOf(page).locator('.math-block-view textarea')
    await source.waitFor()
    await source.click()
    await page.keyboard.type('x^2')
    await editorOf(page).locator('.math-live-preview .katex').waitFor()
    await page.keyboard.press('Control+Enter')
    await editorOf(page).locator('.math-preview .katex').waitFor()
    expect(await source.count()).toBe(0)
    await savedWith(note.id, '<div latex="x^2" data-math-block="" class="math-block">x^2</div>')
  })
})

describe('diagrams', () => {
  it('shows a syntax error as text and draws a valid diagram as SVG', async () => {
    const broken = '<div code="graph TD\n  A--&gt;" data-mermaid="" class="mermaid-block"></div>'
    const valid = '<div code="graph TD\n  A--&gt;B" data-mermaid="" class="mermaid-block"></div>'
    const { page } = await openNote(suite, { content: broken + valid })
    const error = editorOf(page).locator('.mermaid-error')
    await error.waitFor()
    expect((await error.textContent())!.trim().length).toBeGreaterThan(0)
    expect(await error.evaluate((el) => el.childElementCount)).toBe(0)
    await editorOf(page).locator('.mermaid-svg svg').waitFor()
    expect(await editorOf(page).locator('.mermaid-block-view').first().locator('svg').count()).toBe(0)
  })

  it('draws a diagram at its own size, scaled down only when it is wider than its panel', async () => {
    const steps = Array.from({ length: 14 }, (_, i) => `S${i}[Step number ${i}]`).join('--&gt;')
    const { page } = await openNote(suite, {
      content: `<div code="graph LR\n  A[Start]--&gt;B[Middle]--&gt;C[Later]--&gt;D[End]" data-mermaid="" class="mermaid-block"></div><div code="graph LR\n  ${steps}" data-mermaid="" class="mermaid-block"></div>`,
    })
    const svgs = editorOf(page).locator('.mermaid-svg svg')
    await eventually(async () => (await svgs.count()) === 2)
    const [small, wide] = await svgs.evaluateAll((all) =>
      all.map((svg) => ({
        drawn: svg.getBoundingClientRect().width,
        own: (svg as SVGSVGElement).viewBox.baseVal.width,
        room: svg.closest('.source-preview')!.clientWidth,
      })),
    )
    expect(small.own).toBeLessThan(small.room)
    expect(Math.abs(small.drawn - small.own)).toBeLessThan(1)
    expect(wide.own).toBeGreaterThan(wide.room)
    expect(wide.drawn).toBeLessThanOrEqual(wide.room)
  })
})

describe('formula and diagram panels in the light theme', () => {
  it('keep what is written on their dark panels readable', async () => {
    const { page } = await openNote(
      suite,
      {
        content:
          '<div latex=" " data-math-block="" class="math-block"></div>' +
          '<div code=" " data-mermaid="" class="mermaid-block"></div>' +
          '<div code="graph TD\n  A--&gt;" data-mermaid="" class="mermaid-block"></div>',
      },
      { colorScheme: 'light' },
    )
    const texts = {
      'formula placeholder': editorOf(page).locator('.math-preview .source-placeholder'),
      // The first diagram's (the second shows one too until its error is in).
      'diagram placeholder': editorOf(page).locator('.mermaid-preview .source-placeholder').first(),
      'diagram error': editorOf(page).locator('.mermaid-error'),
    }
    for (const [what, text] of Object.entries(texts)) {
      await text.waitFor()
      // The contrast of the text with its panel, as WCAG computes it.
      const contrast = await text.evaluate((el) => {
        const rgba = (c: string) => (c.match(/[\d.]+/g) ?? []).map(Number)
        const [br, bg, bb] = rgba(getComputedStyle(el.closest('.source-preview')!).backgroundColor)
        const [r, g, b, a = 1] = rgba(getComputedStyle(el).color)
        const seen = [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a)]
        const channel = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
        const luminance = ([x, y, z]: number[]) => 0.2126 * channel(x) + 0.7152 * channel(y) + 0.0722 * channel(z)
        const [light, dark] = [luminance(seen), luminance([br, bg, bb])].sort((p, q) => q - p)
        return (light + 0.05) / (dark + 0.05)
      })
      expect({ what, readable: contrast >= 3 }).toEqual({ what, readable: true })
    }
  })
})

describe('images', () => {
  it('uploads a pasted image as an attachment of the note and shows it from the public address', async () => {
    const { page, note } = await openNote(suite)
    await caretAtEnd(page)
    await pasteFile(page, PNG)
    await eventually(() => sent(api(), 'POST', `/api/notes/${note.id}/attachments`).length === 1)
    const img = editorOf(page).locator('.resizable-image-container img')
    await img.waitFor()
    const uploaded = (api().data.attachments as { id: string; note_id: string }[]).filter((a) => a.note_id === note.id)
    expect(uploaded).toHaveLength(1)
    await savedWith(note.id, `<img src="${api().url}/api/public/attachments/${uploaded[0].id}" style="margin-left:auto;margin-right:auto;display:block;max-width:100%" data-alignment="center">`)
    // The note is not published, so the public address is refused and the
    // picture comes through the owner's download.
    await eventually(() => sent(api(), 'GET', `/api/attachments/${uploaded[0].id}`).length === 1)
    await eventually(async () => (await img.getAttribute('src'))?.startsWith('blob:') ?? false)
  })

  it('embeds the image as a data URL when the server refuses the upload for good', async () => {
    const { page, note, consoleErrors } = await openNote(suite)
    api().setFault({ pathPrefix: `/api/notes/${note.id}/attachments`, method: 'POST', status: 413 })
    await caretAtEnd(page)
    await pasteFile(page, PNG)
    const img = editorOf(page).locator('.resizable-image-container img')
    // Shown at once from the pasted file, then from the embedded copy.
    await eventually(async () => (await img.getAttribute('src')) === `data:image/png;base64,${PNG.base64}`)
    expect(consoleErrors.some((e) => e.includes('Image upload failed, falling back to base64:'))).toBe(true)
    await savedWith(note.id, `src="data:image/png;base64,${PNG.base64}"`)
  })

  it('uploads every dropped image and ignores other files', async () => {
    const { page, note } = await openNote(suite)
    // Dropped over the text, where the editor places a drop.
    await editorOf(page).locator('p').first().evaluate((p) => {
      const dt = new DataTransfer()
      dt.items.add(new File(['a'], 'a.png', { type: 'image/png' }))
      dt.items.add(new File(['plain'], 'notes.txt', { type: 'text/plain' }))
      dt.items.add(new File(['b'], 'b.jpg', { type: 'image/jpeg' }))
      const r = p.getBoundingClientRect()
      const at = { clientX: r.left + 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, dataTransfer: dt }
      p.dispatchEvent(new DragEvent('dragover', at))
      p.dispatchEvent(new DragEvent('drop', at))
    })
    await eventually(() => sent(api(), 'POST', `/api/notes/${note.id}/attachments`).length === 2)
    await eventually(async () => (await editorOf(page).locator('.resizable-image-container').count()) === 2)
    // Not done until the note as saved shows every attachment it got: an
    // upload that reached the server but not the note would be lost to the user.
    const attachments = () => (api().data.attachments as { id: string; note_id: string; filename: string }[]).filter((a) => a.note_id === note.id)
    const shown = (id: string) => storedNote(api(), note.id).content.includes(`/api/public/attachments/${id}"`)
    await eventually(() => attachments().length === 2 && attachments().every((a) => shown(a.id)))
    expect(attachments().map((a) => a.filename).sort()).toEqual(['a.png', 'b.jpg'])
    expect(storedNote(api(), note.id).content.match(/<img /g)).toHaveLength(2)
    expect(await editorOf(page).textContent()).not.toContain('plain')
  })

  it('loads an attachment image whose public address is refused through the authenticated download, once', async () => {
    const note = seed(api()).note({ title: 'Pictures', content: '<p>x</p>' })
    const [att] = seedAttachments(api(), note.id, [{ filename: 'dot.png', mime_type: 'image/png', text: 'not really a png' }])
    const content = `<img src="${api().url}/api/public/attachments/${att.id}" alt="dot">`
    api().seed((data: { notes: { id: string; content: string }[] }) => {
      data.notes.find((n) => n.id === note.id)!.content = content
    })
    const { page } = await openNote(suite, { title: 'Other' })
    await page.goto(`${suite.servers.app}/notes/${note.id}`)
    await eventually(async () => (await editorOf(page).locator('img').getAttribute('src'))?.startsWith('blob:') ?? false)
    expect(sent(api(), 'GET', `/api/attachments/${att.id}`)).toHaveLength(1)
  })
})

describe('drag handle', () => {
  // Released over the text, or beside it in the handle's own column (a drag
  // straight up or down along the handles): the block goes to the nearest gap.
  it.each([
    ['over the lower half of the third block', 'text'],
    ['in the handle column beside it', 'handles'],
  ])('moves the first block after the third when dropped %s', async (_name, where) => {
    const { page, note } = await openNote(suite, { content: '<p>one</p><p>two</p><p>three</p>' })
    const blocks = editorOf(page).locator(':scope > p')
    await blocks.first().hover()
    const handle = page.locator('[data-drag-handle]')
    await eventually(async () => (await handle.evaluate((el) => getComputedStyle(el).display)) !== 'none')
    const third = (await blocks.nth(2).boundingBox())!
    const grip = (await handle.boundingBox())!
    await handle.hover()
    await page.mouse.down()
    const x = where === 'text' ? third.x + 10 : grip.x + grip.width / 2
    await page.mouse.move(x, third.y + third.height * 0.75, { steps: 8 })
    await page.mouse.up()
    await eventually(async () => (await blocks.allTextContents()).slice(0, 3).join(',') === 'two,three,one')
    await savedWith(note.id, '<p>two</p><p>three</p><p>one</p>')
  })
})

describe('tables', () => {
  // Cells are positioned only while they hold an overlay, so the overlays
  // must still find their own cell rather than the whole editor.
  it('draws the column-resize handle on the hovered border, and marks a dragged cell selection cell by cell', async () => {
    const { page } = await openNote(suite, {
      content: '<table><tbody><tr><th><p>A</p></th><th><p>B</p></th></tr><tr><td><p>one</p></td><td><p>two</p></td></tr></tbody></table>',
    })
    const cells = editorOf(page).locator('th, td')
    const first = (await cells.first().boundingBox())!
    await page.mouse.move(first.x + first.width - 2, first.y + first.height / 2)
    const handle = editorOf(page).locator('.column-resize-handle').first()
    await handle.waitFor()
    const owner = (await handle.evaluate((el) => el.parentElement!.getBoundingClientRect().toJSON())) as DOMRect
    const bar = (await handle.boundingBox())!
    expect(bar.width).toBeLessThan(10)
    expect(Math.abs(bar.x + bar.width / 2 - (owner.x + owner.width))).toBeLessThan(3)
    expect(Math.abs(bar.y - owner.y)).toBeLessThan(2)
    expect(bar.height).toBeLessThan(owner.height + 4)

    const last = (await cells.nth(3).boundingBox())!
    await page.mouse.move(first.x + 10, first.y + first.height / 2)
    await page.mouse.down()
    await page.mouse.move(last.x + last.width / 2, last.y + last.height / 2, { steps: 8 })
    await page.mouse.up()
    const selected = editorOf(page).locator('.selectedCell')
    await eventually(async () => (await selected.count()) === 4)
    // Each cell holds its own tint (an absolute overlay): positioned, or the
    // tint would cover the editor instead.
    expect(await selected.evaluateAll((els) => els.map((el) => getComputedStyle(el).position))).toEqual(Array(4).fill('relative'))
  })
})

describe('note links', () => {
  it('"@pla" and choosing the note leave a note link and a space; clicking it opens that note', async () => {
    const plan = seed(api()).note({ title: 'Plan', content: '<p>the plan</p>' })
    seed(api()).note({ title: 'Planet', content: '<p>far</p>' })
    const { page, note } = await openNote(suite, { content: '<p>See</p>' })
    await caretAtEnd(page)
    await page.keyboard.type(' @pla')
    const item = page.locator('.notelink-dropdown .notelink-item', { hasText: /^📄Plan$/ })
    await item.waitFor()
    // The menu matches the list the page holds; it sends no search of its own.
    expect(sent(api(), 'GET', '/api/notes').some((r) => r.path.includes('search='))).toBe(false)
    await item.dispatchEvent('mousedown')
    const link = editorOf(page).locator(`a[data-note-link][data-note-id="${plan.id}"]`)
    await link.waitFor()
    expect(await link.textContent()).toBe('📄 Plan')
    await page.keyboard.type('ok')
    await savedWith(note.id, `class="note-link">📄 Plan</a> ok</p>`)
    await link.click()
    await waitForPath(page, `/notes/${plan.id}`)
    await eventually(async () => (await page.getByLabel('Title').inputValue()) === 'Plan')
  })
})

describe('link tooltip in the desktop window', () => {
  it('"Open in new tab" opens the note in place, and "Open link" hands a web link to the desktop', async () => {
    const plan = seed(api()).note({ title: 'Plan', content: '<p>the plan</p>' })
    const { page, shell } = await openNote(suite, {
      content: `<p><a data-note-link="" data-note-id="${plan.id}" class="note-link">📄 Plan</a> and <a href="https://example.com/x">site</a></p>`,
    })
    const opened: unknown[] = []
    shell!.on('opener.open', ({ url }) => void opened.push(url))
    const popups: string[] = []
    page.on('popup', (p) => popups.push(p.url()))

    // The caret in a link shows its tooltip.
    await editorOf(page).getByText('site').click()
    await page.locator('.link-tooltip').getByTitle('Open link').dispatchEvent('mousedown')
    await eventually(() => opened.length === 1)
    expect(opened).toEqual(['https://example.com/x'])

    await editorOf(page).locator('a[data-note-link]').hover()
    await page.locator('.link-tooltip').getByTitle('Open in new tab').dispatchEvent('mousedown')
    await waitForPath(page, `/notes/${plan.id}`)
    await eventually(async () => (await page.getByLabel('Title').inputValue()) === 'Plan')
    expect(popups).toEqual([])
  })
})

describe('hostile content', () => {
  it('opens without running script, and a script link is neither kept nor followed', async () => {
    const hostile =
      '<script>window.__ran = 1</script><p onclick="window.__ran = 2">text <a href="javascript:window.__ran=3">bad</a></p>' +
      '<img src="x" onerror="window.__ran = 4"><iframe srcdoc="<script>parent.__ran=5</script>"></iframe>' +
      '<div data-math-block="" latex="\\href{javascript:window.__ran=6}{x}"></div><table><tr><td>cell<tr><th>h</table>' +
      `<img src="data:image/png;base64,${'A'.repeat(500_000)}">`
    const { page, note } = await openNote(suite, { content: hostile })
    const dialogs: string[] = []
    page.on('dialog', (d) => {
      dialogs.push(d.message())
      void d.dismiss()
    })
    await editorOf(page).getByText('cell').waitFor()
    await caretAtEnd(page)
    await page.keyboard.type(' javascript:window.__ran=7 ')
    await editorOf(page).getByText('bad').click()
    await editorOf(page).locator('.math-block-view').click()
    const html = await savedWith(note.id, 'window.__ran=7')
    expect(await page.evaluate(() => (window as { __ran?: number }).__ran)).toBeUndefined()
    expect(dialogs).toEqual([])
    expect(await editorOf(page).locator('a[href^="javascript" i], iframe, script, [onclick], [onerror]').count()).toBe(0)
    expect(html).not.toMatch(/<script|onclick|onerror|<iframe|href="javascript/i)
    expect(html).toContain('text bad')
  }, 120_000)
})
