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
    // A frame asked for before runs now, so that nothing moves from here on.
    return new Promise((resolve) => w.__realFrame(() => w.__realFrame(resolve)))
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
  /**
   * With the frames held, puts the caret at `caret` of the editor's blocks,
   * presses `key` and types `typed`; returns what the editor held before the
   * key and what the server then got.
   */
  async function keyAtEdge(page: Page, id: string, before: string, caret: ['first' | 'last', 'start' | 'end'], key: string, typed: string) {
    await holdFrames(page)
    const edges = await held(page)
    await caretAt(page, ...caret)
    await page.keyboard.press(key)
    await page.keyboard.type(typed)
    await releaseFrames(page)
    return { edges, ...(await savedWithTypedIn(id, before, typed)) }
  }

  it('ArrowDown from the last block held, ArrowUp from the first and PageDown near the last go into blocks that come in', async () => {
    const { page, id } = await openLongNote()
    const down = await keyAtEdge(page, id, original, ['last', 'end'], 'ArrowDown', 'zzdown')
    expect(down.edges.last).toBeLessThan(BLOCKS - 1)
    expect(down.index).toBe(down.edges.last + 1)

    // From the middle, where blocks are held before the editor too.
    await eventually(async () => (await scrollTo(page, 0.5), (await held(page)).first > 0))
    const up = await keyAtEdge(page, id, down.content, ['first', 'start'], 'ArrowUp', 'zzup')
    expect(up.index).toBe(up.edges.first - 1)

    const paged = await keyAtEdge(page, id, up.content, ['last', 'start'], 'PageDown', 'zzpage')
    expect(paged.index).toBeGreaterThan(paged.edges.last)
  })
})

describe('a block dragged far by its handle', () => {
  const editorOf = (page: Page) => page.locator('.note-content .tiptap')
  const moved = (from: number, after: number) => {
    const blocks = blocksOf(original)
    const [block] = blocks.splice(from, 1)
    blocks.splice(blocks.indexOf(blockHtml(after)) + 1, 0, block)
    return blocks.join('')
  }

  /** Takes the editor's block `index` by its handle and starts dragging it. */
  async function grab(page: Page, index: number): Promise<void> {
    const block = editorOf(page).locator(':scope > p', { hasText: `Block ${String(index).padStart(4, '0')} ` })
    await block.hover()
    const handle = page.locator('[data-drag-handle]')
    await eventually(async () => (await handle.evaluate((el) => getComputedStyle(el).display)) !== 'none')
    await handle.hover()
    await page.mouse.down()
    const box = (await block.boundingBox())!
    await page.mouse.move(box.x + 20, box.y + box.height / 2, { steps: 4 })
  }

  /** Scrolls to `fraction` (a drag may be going on) until the editor's blocks fill the view; returns the block at its middle. */
  async function scrollToBlocks(page: Page, fraction: number): Promise<number> {
    await scrollTo(page, fraction)
    let index = NaN
    await eventually(async () => {
      index = await page.evaluate(() => {
        let el = document.querySelector('.quorin-editor')!.parentElement
        while (el && !/(auto|scroll)/.test(getComputedStyle(el).overflowY)) el = el.parentElement
        const r = el!.getBoundingClientRect()
        const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.quorin-editor > p')
        return Number(/Block (\d+)/.exec(at?.textContent ?? '')?.[1])
      })
      return !Number.isNaN(index)
    })
    return index
  }

  async function dropOnLowerHalf(page: Page, index: number): Promise<void> {
    const box = (await editorOf(page).locator(':scope > p', { hasText: `Block ${String(index).padStart(4, '0')} ` }).boundingBox())!
    await page.mouse.move(box.x + 20, box.y + box.height * 0.75, { steps: 4 })
    await page.mouse.up()
  }

  it('down into blocks that came in while it was dragged: the note saved has it there, once', async () => {
    const { page, id } = await openLongNote()
    await grab(page, 2)
    const target = await scrollToBlocks(page, 0.5)
    expect(target).toBeGreaterThan(BLOCKS * 0.3)
    await dropOnLowerHalf(page, target)
    await eventually(() => onServer(id).content !== original)
    await api().idle()
    expect(onServer(id).content).toBe(moved(2, target))
  })

  it('up from the end into blocks that came in before it: the block dragged is the one that moves', async () => {
    const { page, id } = await openLongNote()
    await editorOf(page).focus()
    await page.keyboard.press('Control+End')
    await editorOf(page).getByText(`Block ${BLOCKS - 1} `).waitFor()
    const last = BLOCKS - 3
    await grab(page, last)
    const target = await scrollToBlocks(page, 0.3)
    expect(target).toBeLessThan(BLOCKS * 0.6)
    await dropOnLowerHalf(page, target)
    await eventually(() => onServer(id).content !== original)
    await api().idle()
    expect(onServer(id).content).toBe(moved(last, target))
  })

  it('dropped outside the editor: nothing changes, and the editor lets far blocks go again', async () => {
    const { page, id } = await openLongNote()
    await grab(page, 2)
    const meta = (await page.locator('.note-meta').boundingBox())!
    await page.mouse.move(meta.x + 5, meta.y + meta.height / 2, { steps: 4 })
    await page.mouse.up()
    await scrollToBlocks(page, 0.5)
    // A view far from the start makes the editor hold the blocks there only.
    const now = await held(page)
    expect(now.first).toBeGreaterThan(0)
    expect(now.count).toBeLessThan(BLOCKS / 10)
    expect(onServer(id).content).toBe(original)
  })
})

describe('scrolled through without a pause', () => {
  /** The block at the middle of the view, its top, and how far the editor's first and last blocks are from the view, in screens. */
  const view = (page: Page) =>
    page.evaluate(() => {
      let el = document.querySelector('.quorin-editor')!.parentElement
      while (el && !/(auto|scroll)/.test(getComputedStyle(el).overflowY)) el = el.parentElement
      const r = el!.getBoundingClientRect()
      const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.quorin-editor > p')
      const dom = document.querySelector('.quorin-editor')!
      return {
        middle: Number(/Block (\d+)/.exec(at?.textContent ?? '')?.[1] ?? -1),
        top: at?.getBoundingClientRect().top ?? 0,
        above: (r.top - dom.firstElementChild!.getBoundingClientRect().bottom) / r.height,
        below: (dom.lastElementChild!.getBoundingClientRect().top - r.bottom) / r.height,
      }
    })

  it('the blocks left behind go out once the view stands still, and the view does not move', async () => {
    const { page, id } = await openLongNote()
    // Most of a screen a frame, for fifty frames, as a fast wheel: to about
    // the middle of the note.
    await page.evaluate(async () => {
      let el = document.querySelector('.quorin-editor')!.parentElement
      while (el && !/(auto|scroll)/.test(getComputedStyle(el).overflowY)) el = el.parentElement
      for (let i = 0; i < 50; i++) {
        el!.scrollTop += el!.clientHeight * 0.8
        await new Promise((r) => requestAnimationFrame(r))
      }
    })
    // Where the view landed: the same block at its middle over a few frames.
    let stopped = await view(page)
    let same = 0
    await eventually(async () => {
      const now = await view(page)
      same = now.middle >= 0 && now.middle === stopped.middle && now.top === stopped.top ? same + 1 : 0
      stopped = now
      return same >= 3
    })
    // What the scroll left behind goes out, the view staying on the same block.
    await eventually(async () => {
      const now = await view(page)
      return now.above < 4 && now.below < 4
    })
    const now = await view(page)
    expect(now.middle).toBe(stopped.middle)
    expect(now.middle).toBeGreaterThan(BLOCKS / 10)
    expect(Math.abs(now.top - stopped.top)).toBeLessThan(2)
    expect(onServer(id).content).toBe(original)
  })
})
