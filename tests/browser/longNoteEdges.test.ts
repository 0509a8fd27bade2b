// A long note whose editor holds only the blocks near the view: keys that
// move the caret past the first or last block the editor holds, and blocks
// dragged far by the handle. Whatever the editor holds at that moment, the
// typed text lands in the block the caret went to and the note saved is the
// original with only that change: no block lost, moved wrongly or doubled.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { browserSuite, eventually } from './harness'
import { openSignedIn, row, seed, waitForPath } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

// One-line paragraphs of one size, each naming its place in the note.
const BLOCKS = 3000
const blockHtml = (i: number) => `<p>Block ${String(i).padStart(4, '0')} of the long note</p>`
const original = Array.from({ length: BLOCKS }, (_, i) => blockHtml(i)).join('')

type ServerNote = { id: string; content: string }
const onServer = (id: string) => (api().data.notes as ServerNote[]).find((n) => n.id === id)!
const blocksOf = (html: string) => html.split('</p>').filter(Boolean).map((p) => `${p}</p>`)
const indexOf = (text: string | null) => Number(/Block (\d+)/.exec(text ?? '')?.[1] ?? NaN)

async function openLongNote(): Promise<{ page: Page; id: string }> {
  const note = seed(api()).note({ title: 'Long', content: original })
  const { page } = await openSignedIn(suite)
  await row(page, 'Long').first().click()
  await waitForPath(page, `/notes/${note.id}`)
  // Opened with most of it held outside the editor.
  await eventually(() => page.evaluate(() => ((document.querySelector('.editor-wrap > .held-blocks:last-child') as HTMLElement | null)?.offsetHeight ?? 0) > 0))
  return { page, id: note.id }
}

/** The note's indexes of the first and last block the editor holds. */
const held = (page: Page) =>
  page.evaluate(() => {
    const dom = document.querySelector('.quorin-editor')!
    const n = (el: Element | null) => Number(/Block (\d+)/.exec(el?.textContent ?? '')?.[1])
    return { first: n(dom.firstElementChild), last: n(dom.lastElementChild), count: dom.childElementCount }
  })

/** Scrolls the page's scroller to `fraction` of its height. */
const scrollTo = (page: Page, fraction: number) =>
  page.evaluate((f) => {
    let el = document.querySelector('.quorin-editor')!.parentElement
    while (el && !/(auto|scroll)/.test(getComputedStyle(el).overflowY)) el = el.parentElement
    el!.scrollTop = f * (el!.scrollHeight - el!.clientHeight)
  }, fraction)

/**
 * Holds back the page's animation frames, where the editor looks at the view
 * and moves blocks: the keys that follow act on the blocks held now, as
 * keys faster than the frames do on a busy machine.
 */
const holdFrames = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { __heldFrames: FrameRequestCallback[] | null; __realFrame: typeof requestAnimationFrame }
    w.__heldFrames = []
    w.__realFrame = window.requestAnimationFrame.bind(window)
    window.requestAnimationFrame = (callback) => (w.__heldFrames!.push(callback), 0)
  })

const releaseFrames = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { __heldFrames: FrameRequestCallback[] | null; __realFrame: typeof requestAnimationFrame }
    window.requestAnimationFrame = w.__realFrame
    for (const callback of w.__heldFrames ?? []) w.__realFrame(callback)
    w.__heldFrames = null
  })

/** Puts the caret at the start or end of the editor's first or last block, without scrolling. */
const caretAt = (page: Page, block: 'first' | 'last', side: 'start' | 'end') =>
  page.evaluate(
    ([block, side]) => {
      const dom = document.querySelector('.quorin-editor') as HTMLElement & { editor: { view: import('@tiptap/pm/view').EditorView } }
      const view = dom.editor.view
      const { doc } = view.state
      const node = block === 'first' ? doc.firstChild! : doc.lastChild!
      const start = block === 'first' ? 0 : doc.content.size - node.nodeSize
      const pos = side === 'start' ? start + 1 : start + node.nodeSize - 1
      const Selection = view.state.selection.constructor as unknown as { near(p: unknown): import('@tiptap/pm/state').Selection }
      view.focus()
      view.dispatch(view.state.tr.setSelection(Selection.near(doc.resolve(pos))))
    },
    [block, side] as const,
  )

/**
 * Waits until the server holds `before` with `typed` put into one block, and
 * returns that block's index and the content.
 */
async function savedWithTypedIn(id: string, before: string, typed: string): Promise<{ index: number; content: string }> {
  await eventually(() => onServer(id).content.includes(typed))
  await api().idle()
  const content = onServer(id).content
  expect(content.replace(typed, '')).toBe(before)
  return { index: indexOf(blocksOf(content).find((b) => b.includes(typed))!), content }
}

describe('keys across the edge of what the editor holds', () => {
  it('ArrowDown from the last block held, ArrowUp from the first and PageDown near the last go into blocks that come in', async () => {
    const { page, id } = await openLongNote()
    const start = await held(page)
    expect(start.last).toBeLessThan(BLOCKS - 1)

    await holdFrames(page)
    await caretAt(page, 'last', 'end')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.type('zzdown')
    await releaseFrames(page)
    const down = await savedWithTypedIn(id, original, 'zzdown')
    expect(down.index).toBe(start.last + 1)

    // From the middle, where blocks are held before the editor too.
    await eventually(async () => (await scrollTo(page, 0.5), (await held(page)).first > 0))
    const middle = await held(page)
    await holdFrames(page)
    await caretAt(page, 'first', 'start')
    await page.keyboard.press('ArrowUp')
    await page.keyboard.type('zzup')
    await releaseFrames(page)
    const up = await savedWithTypedIn(id, down.content, 'zzup')
    expect(up.index).toBe(middle.first - 1)

    const before = await held(page)
    await holdFrames(page)
    await caretAt(page, 'last', 'start')
    await page.keyboard.press('PageDown')
    await page.keyboard.type('zzpage')
    await releaseFrames(page)
    const paged = await savedWithTypedIn(id, up.content, 'zzpage')
    expect(paged.index).toBeGreaterThan(before.last)
  })
})
