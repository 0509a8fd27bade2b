// Where the caret goes on the note page when the user does not put it in
// text: a click below the last block, a formula's source saved with
// Ctrl+Enter, a block inserted from the "/" menu. Typing after each is kept.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { eventually, browserSuite } from './harness'
import { openNote, storedNote } from './shareSupport'

const suite = browserSuite()
const api = () => suite.servers.api

const editorOf = (page: Page) => page.locator('.note-content .quorin-editor')

async function savedWhen(noteId: string, check: (html: string) => boolean): Promise<string> {
  await eventually(() => check(storedNote(api(), noteId).content))
  return storedNote(api(), noteId).content
}

/** The table extension writes its column widths into the table's tag; they are not what these tests are about. */
const withoutColumnWidths = (html: string) => html.replace(/<table[^>]*>(<colgroup>.*?<\/colgroup>)?/g, '<table>')

const FORMULA = '<div latex="x^2" data-math-block="" class="math-block">x^2</div>'
const TABLE = '<table><tbody><tr><th><p>A</p></th></tr><tr><td><p>b</p></td></tr></tbody></table>'

describe('a click below the last block', () => {
  it.each([
    { last: 'a paragraph', content: '<p>Intro</p>', saved: '<p>Intro tail</p>' },
    { last: 'a formula', content: `<p>Intro</p>${FORMULA}`, saved: `<p>Intro</p>${FORMULA}<p>tail</p>` },
    { last: 'a table', content: `<p>Intro</p>${TABLE}`, saved: `<p>Intro</p>${TABLE}<p>tail</p>` },
  ])('after $last puts the caret at the end, and the typed text is kept', async ({ content, saved }) => {
    const { page, note } = await openNote(suite, { content })
    await editorOf(page).locator('p').first().waitFor()
    // Below the editor's own area too: the page's empty space under the note.
    for (const area of ['.note-content .quorin-editor', '.note-content']) {
      const box = (await page.locator(area).boundingBox())!
      const lastBottom = await editorOf(page).evaluate((el) => el.lastElementChild!.getBoundingClientRect().bottom)
      expect(box.y + box.height - 20).toBeGreaterThan(lastBottom + 10)
      await page.mouse.click(box.x + box.width / 2, box.y + box.height - 20)
      await eventually(() => page.evaluate(() => document.activeElement?.classList.contains('quorin-editor') ?? false))
    }
    await page.keyboard.type(saved === '<p>Intro tail</p>' ? ' tail' : 'tail')
    expect(withoutColumnWidths(await savedWhen(note.id, (h) => h.includes('tail')))).toBe(saved)
  })
})

describe('a formula saved with Ctrl+Enter', () => {
  it('gives the keys back to the editor after the formula', async () => {
    const { page, note } = await openNote(suite, { content: '<p>Intro</p><div latex="" data-math-block="" class="math-block"></div><p>after</p>' })
    const source = editorOf(page).locator('.math-block-view textarea')
    await source.click()
    await page.keyboard.type('y^3')
    await page.keyboard.press('Control+Enter')
    await editorOf(page).locator('.math-preview .katex').waitFor()
    await page.keyboard.type('next ')
    const html = await savedWhen(note.id, (h) => h.includes('next'))
    expect(html).toBe('<p>Intro</p><div latex="y^3" data-math-block="" class="math-block">y^3</div><p>next after</p>')
  })
})

describe('a block inserted from the "/" menu', () => {
  it.each([
    { command: '/table', title: 'Table', block: 'table' },
    { command: '/mermaid', title: 'Mermaid Diagram', block: '.mermaid-block-view' },
    { command: '/math', title: 'Math Formula', block: '.math-block-view' },
  ])('is scrolled into view whole: $title', async ({ command, title, block }) => {
    const filler = Array.from({ length: 60 }, (_, i) => `<p>line ${i}</p>`).join('')
    const { page } = await openNote(suite, { content: filler })
    await editorOf(page).getByText('line 59', { exact: true }).click()
    await page.keyboard.press('End')
    await page.keyboard.press('Enter')
    await page.keyboard.type(command)
    await page.locator('.slash-item-active', { hasText: title }).waitFor()
    await page.keyboard.press('Enter')
    const inserted = editorOf(page).locator(block).last()
    await inserted.waitFor()
    await eventually(async () => {
      const box = await inserted.boundingBox()
      const viewport = page.viewportSize()!
      // Within a pixel: the engine scrolls to fractional positions.
      return box !== null && box.y >= -1 && box.y + box.height <= viewport.height + 1
    })
  })
})
