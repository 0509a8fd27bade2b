// The note page against the fixture server: what a user types reaches the
// server once per pause, into the right note, across reloads and offline
// spells, and what the page shows is never replaced by older text.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { END_MARKER, largeContent } from '../../bench/editor/largeNote.mjs'
import { browserSuite, eventually } from './harness'
import { storedEntry } from './storedData'
import { openSignedIn, row, seed, sent, waitForPath } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

type ServerNote = { id: string; title: string; content: string; is_pinned: boolean; deleted_at?: string | null }
const onServer = (id: string) => (api().data.notes as ServerNote[]).find((n) => n.id === id)!
const puts = (id: string) => sent(api(), 'PUT', `/api/notes/${id}`)

const editorOf = (page: Page) => page.locator('.note-content .tiptap')
const titleOf = (page: Page) => page.getByRole('textbox', { name: 'Title' })

/** The editor once it holds this note and can be typed into (it stays from one note to the next). */
const editorFor = (page: Page, id: string) => page.locator(`.note-editor-page[data-note-id="${id}"] .note-content .tiptap[contenteditable="true"]`)

/** Opens a note from the sidebar and waits until it can be typed into. */
async function openNote(page: Page, note: { id: string; title: string }): Promise<void> {
  await row(page, note.title || 'Untitled').first().click()
  await waitForPath(page, `/notes/${note.id}`)
  await editorFor(page, note.id).waitFor()
}

/** Types at the end of the editor's text. */
async function typeInEditor(page: Page, text: string): Promise<void> {
  await editorOf(page).click()
  await page.keyboard.press('Control+End')
  await page.keyboard.type(text)
}

/** Waits until the save badge has shown "Saved" and gone: the page's saves are over. */
async function savesSettled(page: Page): Promise<void> {
  await page.getByRole('status').filter({ hasText: 'Saved' }).waitFor()
  await page.getByRole('status').waitFor({ state: 'detached' })
}

describe('autosave', () => {
  it('sends one update a quiet second after a burst of typing, with the last content', async () => {
    const note = seed(api()).note({ title: 'Burst', content: '<p>a</p>' })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    await typeInEditor(page, 'bcd')
    await eventually(() => puts(note.id).length === 1)
    await savesSettled(page)
    expect(puts(note.id)).toHaveLength(1)
    expect(puts(note.id)[0].body).toMatchObject({ content: '<p>abcd</p>' })
    expect(onServer(note.id).content).toBe('<p>abcd</p>')
  })

  it('sends a title change and a content change made within the delay in one update', async () => {
    const note = seed(api()).note({ title: 'Old', content: '<p>x</p>' })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    await titleOf(page).fill('New title')
    await typeInEditor(page, 'y')
    await eventually(() => puts(note.id).length === 1)
    await savesSettled(page)
    expect(puts(note.id).map((r) => r.body)).toEqual([expect.objectContaining({ title: 'New title', content: '<p>xy</p>' })])
    // The sidebar showed the title before the save.
    await row(page, 'New title').first().waitFor()
  })

  it('Ctrl+S sends what changed at once (not the untouched title), and no delayed save follows', async () => {
    const note = seed(api()).note({ title: 'Keys', content: '<p>1</p>' })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    await typeInEditor(page, '2')
    await page.keyboard.press('Control+s')
    await eventually(() => puts(note.id).length === 1)
    expect(puts(note.id)[0].body).toEqual({ content: '<p>12</p>', version: 1 })
    await savesSettled(page)
    expect(puts(note.id)).toHaveLength(1)
  })

  it('sends the pending change to the old note when another note opens within the delay; nothing lands in the new one', async () => {
    const first = seed(api()).note({ title: 'First', content: '<p>one</p>' })
    const second = seed(api()).note({ title: 'Second', content: '<p>two</p>' })
    const { page } = await openSignedIn(suite)
    await openNote(page, first)
    // The second note arrives late: keys typed meanwhile must go nowhere.
    api().setFault({ pathPrefix: `/api/notes/${second.id}`, method: 'GET', delayMs: 1500, count: 1 })
    await typeInEditor(page, '!')
    await row(page, 'Second').first().click()
    await eventually(() => puts(first.id).length === 1)
    expect(puts(first.id)[0].body).toMatchObject({ content: '<p>one!</p>' })
    // Neither note is there to type into until the second arrives.
    expect(await editorOf(page).getAttribute('contenteditable')).toBe('false')
    expect(await editorOf(page).textContent()).toBe('')
    await titleOf(page).press('x')
    await editorFor(page, second.id).waitFor()
    expect(await titleOf(page).inputValue()).toBe('Second')
    expect(await editorOf(page).textContent()).toBe('two')
    await typeInEditor(page, '?')
    await eventually(() => puts(second.id).length === 1)
    expect(puts(second.id)[0].body).toMatchObject({ content: '<p>two?</p>' })
    expect(onServer(first.id).content).toBe('<p>one!</p>')
  })

  it('keeps what was typed when the page reloads within the delay', async () => {
    const note = seed(api()).note({ title: 'Reload', content: '<p>r</p>' })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    await typeInEditor(page, 'st')
    await page.reload()
    await editorOf(page).waitFor()
    await eventually(() => onServer(note.id).content === '<p>rst</p>')
    // The text can reach the server before the page hears of it: the old
    // page's last save, whose answer nobody takes, lands after the new page
    // has read the note, and the draft sent again then brings it to the page.
    await editorOf(page).filter({ hasText: 'rst' }).waitFor()
    expect(await editorOf(page).textContent()).toBe('rst')
  })

  it('keeps typing done offline across a reload and sends it when the server is back: the server equals the screen', async () => {
    const note = seed(api()).note({ title: 'Away', content: '<p>base</p>' })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    api().setFault({ down: true })
    await titleOf(page).fill('Away and back')
    await typeInEditor(page, ' offline')
    const queued = async () => JSON.stringify(await storedEntry(page, 'quorin_offline_mutations'))
    await eventually(async () => (await queued()).includes(note.id))
    await page.reload()
    await editorOf(page).waitFor()
    // The copy this device kept may show first, read-only, until the note is looked up.
    await eventually(async () => (await editorOf(page).textContent()) === 'base offline')
    api().clearFaults()
    await page.evaluate(() => window.dispatchEvent(new Event('online')))
    await eventually(() => onServer(note.id).title === 'Away and back')
    expect(onServer(note.id).content).toBe('<p>base offline</p>')
    expect(await editorOf(page).textContent()).toBe('base offline')
    expect(await titleOf(page).inputValue()).toBe('Away and back')
  })
})

describe('moving from note to note', () => {
  it.each([
    { how: 'a note not opened before', openedBefore: false, changedElsewhere: false },
    { how: 'a note opened before, shown from this device until the server answers', openedBefore: true, changedElsewhere: false },
    { how: 'a note changed elsewhere since this device kept it', openedBefore: true, changedElsewhere: true },
  ])('$how: the edit typed just before goes to the note it was typed in, and undo reaches nothing of either', async ({ openedBefore, changedElsewhere }) => {
    const alpha = seed(api()).note({ title: 'Alpha', content: '<p>alpha</p>' })
    const beta = seed(api()).note({ title: 'Beta', content: '<p>beta</p>' })
    const { page } = await openSignedIn(suite)
    if (openedBefore) await openNote(page, beta)
    await openNote(page, alpha)
    await typeInEditor(page, ' typed')
    const betaText = changedElsewhere ? 'beta newer' : 'beta'
    if (changedElsewhere) api().saveElsewhere(beta.id, { content: `<p>${betaText}</p>` })
    // Within the quiet second: the change is still waiting when Beta opens.
    await openNote(page, beta)
    await eventually(async () => (await editorOf(page).textContent()) === betaText)
    expect(await titleOf(page).inputValue()).toBe('Beta')
    await editorOf(page).click()
    await page.keyboard.press('Control+z')
    await page.keyboard.press('Control+z')
    expect(await editorOf(page).textContent()).toBe(betaText)
    await eventually(() => puts(alpha.id).length === 1)
    expect(puts(alpha.id)[0].body).toMatchObject({ content: '<p>alpha typed</p>' })

    await typeInEditor(page, '!')
    await eventually(() => puts(beta.id).length === 1)
    expect(puts(beta.id)[0].body).toMatchObject({ content: `<p>${betaText}!</p>` })
    // Back to Alpha: its own text, and still nothing to undo.
    await openNote(page, alpha)
    await eventually(async () => (await editorOf(page).textContent()) === 'alpha typed')
    await editorOf(page).click()
    await page.keyboard.press('Control+z')
    expect(await editorOf(page).textContent()).toBe('alpha typed')
    await savesSettled(page)
    expect(puts(alpha.id)).toHaveLength(1)
    expect(onServer(alpha.id).content).toBe('<p>alpha typed</p>')
    expect(onServer(beta.id).content).toBe(`<p>${betaText}!</p>`)
  })

  it('a note opened from another page is asked for once, and a switch asks for the next note once', async () => {
    const first = seed(api()).note({ title: 'From home', content: '<p>home</p>' })
    const next = seed(api()).note({ title: 'Next', content: '<p>next</p>' })
    const { page } = await openSignedIn(suite)
    await openNote(page, first)
    await openNote(page, next)
    expect(await editorOf(page).textContent()).toBe('next')
    expect(sent(api(), 'GET', `/api/notes/${first.id}`)).toHaveLength(1)
    expect(sent(api(), 'GET', `/api/notes/${next.id}`)).toHaveLength(1)
  })

  it('a note clicked while another is still on its way: what shows and takes keys is the last one clicked', async () => {
    const notes = ['One', 'Two', 'Three'].map((title) => seed(api()).note({ title, content: `<p>${title.toLowerCase()}</p>` }))
    const { page } = await openSignedIn(suite)
    for (const n of notes) await openNote(page, n)
    api().setFault({ pathPrefix: `/api/notes/${notes[1].id}`, method: 'GET', delayMs: 1500, count: 1 })
    const lateAnswer = page.waitForResponse((r) => r.request().method() === 'GET' && new URL(r.url()).pathname === `/api/notes/${notes[1].id}`)
    await row(page, 'Two').first().click()
    await openNote(page, notes[0])
    await typeInEditor(page, '1')
    // Two's late answer comes after One opened: it changes nothing on screen.
    await (await lateAnswer).finished()
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))))
    expect(await titleOf(page).inputValue()).toBe('One')
    expect(await editorOf(page).textContent()).toBe('one1')
    await eventually(() => puts(notes[0].id).length === 1)
    expect(puts(notes[0].id)[0].body).toMatchObject({ content: '<p>one1</p>' })
    expect(puts(notes[1].id)).toHaveLength(0)
  })
})

describe('answers that carry older text', () => {
  it('a pin answered while a change waits keeps the typed text on screen, and the change still goes out', async () => {
    const note = seed(api()).note({ title: 'Pinned', content: '<p>p</p>' })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    await typeInEditor(page, 'qr')
    await page.getByRole('button', { name: 'Pin', exact: true }).click()
    await eventually(() => onServer(note.id).is_pinned)
    await page.locator('button[title="Unpin"].active').waitFor()
    expect(await editorOf(page).textContent()).toBe('pqr')
    await eventually(() => onServer(note.id).content === '<p>pqr</p>')
    expect(await editorOf(page).textContent()).toBe('pqr')
  })
})

describe('a long note', () => {
  // Long enough that the editor sends its HTML when typing pauses.
  const longContent = Array.from({ length: 500 }, (_, i) => `<p>Paragraph ${i}${' text'.repeat(15)}</p>`).join('') + '<p>end</p>'

  it('a key typed while its save is on the way stays with the caret and goes out next; the answer re-sets nothing', async () => {
    const note = seed(api()).note({ title: 'Long', content: longContent })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    let release = () => {}
    const held = new Promise<void>((r) => (release = r))
    let putsSeen = 0
    await page.route(`**/api/notes/${note.id}`, async (route) => {
      if (route.request().method() === 'PUT' && putsSeen++ === 0) await held
      await route.continue()
    })
    await typeInEditor(page, 'A')
    await eventually(() => putsSeen === 1)
    await page.keyboard.type('B')
    await eventually(async () => (await editorOf(page).textContent())!.endsWith('endAB'))
    // From here on nothing but the answers touches the document.
    await page.evaluate(() => {
      const w = window as unknown as { __docChanges: number }
      w.__docChanges = 0
      const editor = (document.querySelector('.quorin-editor') as unknown as { editor: { on(e: string, f: (a: { transaction: { docChanged: boolean } }) => void): void } }).editor
      editor.on('transaction', ({ transaction }) => {
        if (transaction.docChanged) w.__docChanges += 1
      })
    })
    release()
    await eventually(() => onServer(note.id).content.endsWith('<p>endAB</p>'))
    await savesSettled(page)
    const before = longContent.slice(0, -'<p>end</p>'.length)
    expect(puts(note.id).map((p) => (p.body as { content: string }).content)).toEqual([`${before}<p>endA</p>`, `${before}<p>endAB</p>`])
    expect(await page.evaluate(() => (window as unknown as { __docChanges: number }).__docChanges)).toBe(0)
    await page.keyboard.type('C')
    await eventually(async () => (await editorOf(page).textContent())!.endsWith('endABC'))
  })
})

describe('a large note', () => {
  it('typed into at its start as soon as it shows, then in its middle and at its end: the server gets the whole note with the typed text and nothing else changed', async () => {
    const content = largeContent(1_000_000)
    const sections = content.split('<h2>').length - 1
    const note = seed(api()).note({ title: 'Large', content })
    const { page } = await openSignedIn(suite)
    // The rest of the note comes in idle time: held back here until the
    // first keys are in, whatever the machine's speed.
    await page.evaluate(() => {
      const w = window as unknown as { __heldIdle: (() => void)[] | null }
      w.__heldIdle = []
      const original = window.requestIdleCallback.bind(window)
      window.requestIdleCallback = (callback, options) => {
        if (!w.__heldIdle) return original(callback, options)
        w.__heldIdle.push(() => original(callback, options))
        return 0
      }
    })
    await openNote(page, note)
    await editorOf(page).focus()
    await page.keyboard.press('Control+Home')
    await page.keyboard.type('typed ')
    await page.evaluate(() => {
      const w = window as unknown as { __heldIdle: (() => void)[] | null }
      const held = w.__heldIdle ?? []
      w.__heldIdle = null
      for (const run of held) run()
    })
    await page.keyboard.type('again ')
    await eventually(() => onServer(note.id).content.startsWith('<h2>typed again '))

    /** Scrolls the page's scroller to `fraction` of its height (again, while the height settles) until `ready` holds. */
    const scrollTo = (fraction: number, ready: () => Promise<boolean>) =>
      eventually(async () => {
        await page.evaluate((f) => {
          let el = document.querySelector('.quorin-editor')!.parentElement
          while (el && !/(auto|scroll)/.test(getComputedStyle(el).overflowY)) el = el.parentElement
          const scroller = el ?? document.scrollingElement!
          scroller.scrollTop = f * (scroller.scrollHeight - scroller.clientHeight)
        }, fraction)
        return ready()
      })
    /** The number in the first "Section N" heading wholly in the view, or null. */
    const sectionInView = () =>
      page.evaluate(() => {
        const h = Array.from(document.querySelectorAll('.quorin-editor > h2')).find((el) => {
          const r = el.getBoundingClientRect()
          return r.top >= 0 && r.bottom <= window.innerHeight && r.height > 0
        })
        return h ? Number(/^Section (\d+)$/.exec(h.textContent ?? '')?.[1]) : null
      })
    const editorBlocks = () => page.evaluate(() => document.querySelector('.quorin-editor')!.childElementCount)

    let middle: number | null = null
    await scrollTo(0.5, async () => (middle = await sectionInView()) !== null)
    // Landed about where the scroll bar says, with only the blocks near it in the editor.
    expect(middle! / sections).toBeGreaterThan(0.3)
    expect(middle! / sections).toBeLessThan(0.7)
    expect(await editorBlocks()).toBeLessThan((sections * 6) / 10)
    await editorOf(page).locator('h2', { hasText: new RegExp(`^Section ${middle}$`) }).click()
    await page.keyboard.press('End')
    await page.keyboard.type(' middle')

    await scrollTo(1, () => page.evaluate((marker) => document.querySelector('.quorin-editor')!.lastElementChild?.textContent === marker, END_MARKER))
    await editorOf(page).getByText(END_MARKER).click()
    await page.keyboard.press('End')
    await page.keyboard.type(' end')
    expect(await editorBlocks()).toBeLessThan((sections * 6) / 10)

    const expected = content
      .replace('<h2>Section 0', '<h2>typed again Section 0')
      .replace(`<h2>Section ${middle}</h2>`, `<h2>Section ${middle} middle</h2>`)
      .replace(`<p>${END_MARKER}</p>`, `<p>${END_MARKER} end</p>`)
    await eventually(() => onServer(note.id).content === expected)
    await savesSettled(page)
    // Every save sent the whole note, the blocks held outside the editor too.
    for (const put of puts(note.id)) expect((put.body as { content: string }).content).toMatch(new RegExp(`^<h2>typed [^]*<p>${END_MARKER}( end)?</p>$`))
    expect(onServer(note.id).content).toBe(expected)
  })
  it('Ctrl+A then a scroll and a key: the whole note is replaced, the blocks far from the view included', async () => {
    const note = seed(api()).note({ title: 'Large', content: largeContent(200_000) })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    await editorOf(page).getByText('Section 0', { exact: true }).click()
    await page.keyboard.press('Control+a')
    await page.evaluate(() => {
      let el = document.querySelector('.quorin-editor')!.parentElement
      while (el && !/(auto|scroll)/.test(getComputedStyle(el).overflowY)) el = el.parentElement
      el!.scrollTop = el!.scrollHeight / 2
    })
    // A few frames for the view to act on the scroll.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))))
    await page.keyboard.type('x')
    await eventually(() => onServer(note.id).content === '<p>x</p>')
  })
})

describe('empty notes', () => {
  it.each([
    { kind: 'titled "Untitled" without text', fields: { title: 'Untitled', content: '<p></p>' }, trashed: true },
    { kind: 'with an image but no text', fields: { title: '', content: '<img src="data:image/png;base64,iVBORw0KGgo=">' }, trashed: true },
    { kind: 'with text', fields: { title: '', content: '<p>words</p>' }, trashed: false },
    { kind: 'with a title', fields: { title: 'Named', content: '' }, trashed: false },
  ])('a note $kind left for another note: moved to the trash is $trashed', async ({ fields, trashed }) => {
    const empty = seed(api()).note(fields)
    const other = seed(api()).note({ title: 'Other', content: '<p>o</p>' })
    const { page } = await openSignedIn(suite)
    await page.goto(`${suite.servers.app}/notes/${empty.id}`)
    await editorOf(page).waitFor()
    await openNote(page, other)
    await eventually(async () => (await page.getByRole('textbox', { name: 'Title' }).inputValue()) === 'Other')
    await api().idle()
    expect(sent(api(), 'DELETE', `/api/notes/${empty.id}`)).toHaveLength(trashed ? 1 : 0)
  })

  it('stays while offline, and when leaving for a page that is not a note', async () => {
    const empty = seed(api()).note({ title: '', content: '<p></p>' })
    const other = seed(api()).note({ title: 'Other', content: '<p>o</p>' })
    const { page } = await openSignedIn(suite)
    await page.goto(`${suite.servers.app}/notes/${empty.id}`)
    await editorOf(page).waitFor()
    await page.getByRole('button', { name: 'Home', exact: true }).click()
    await waitForPath(page, '/')
    await page.goto(`${suite.servers.app}/notes/${empty.id}`)
    await editorOf(page).waitFor()
    // Reads fail from here on (the reconnect probe's too), so the store stays offline.
    api().setFault({ method: 'GET', down: true })
    await page.reload()
    await editorOf(page).waitFor()
    await openNote(page, other)
    await eventually(async () => (await titleOf(page).inputValue()) === 'Other')
    await api().idle()
    expect(sent(api(), 'DELETE', `/api/notes/${empty.id}`)).toEqual([])
  })
})

describe('formulas', () => {
  const katexFetched = (page: Page) =>
    page.evaluate(() => performance.getEntriesByType('resource').some((e) => /\/katex-[^/]*\.js$/.test(e.name)))

  it('fetch the formula library with the first formula, showing the source until it arrives', async () => {
    const plain = seed(api()).note({ title: 'Plain', content: '<p>no formulas here</p>' })
    const maths = seed(api()).note({
      title: 'Maths',
      content:
        '<p>area <span latex="\\pi r^2" data-math-inline="" class="math-inline">\\pi r^2</span></p>' +
        '<div latex="\\frac{a}{b}" data-math-block="" class="math-block">\\frac{a}{b}</div>',
    })
    const { page } = await openSignedIn(suite)
    let release!: () => void
    const held = new Promise<void>((resolve) => (release = resolve))
    await page.route('**/katex-*.js', async (route) => {
      await held
      await route.continue()
    })

    await openNote(page, plain)
    expect(await katexFetched(page)).toBe(false)

    await openNote(page, maths)
    const inline = page.locator('.math-inline-view')
    const block = page.locator('.math-block-view')
    await inline.locator('.math-pending').getByText('\\pi r^2').waitFor()
    await block.locator('.math-pending--display').getByText('\\frac{a}{b}').waitFor()
    release()
    await inline.locator('.katex').waitFor()
    await block.locator('.katex-display').waitFor()
    expect(await page.locator('.math-pending').count()).toBe(0)
  })
})

describe('Markdown source view', () => {
  it('closing it without an edit leaves the content as it was; an edit in it becomes the content', async () => {
    const rich = '<p><u>under</u> <span latex="x^2" data-math-inline="" class="math-inline">x^2</span></p>'
    const note = seed(api()).note({ title: 'Source', content: rich })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    const toggle = page.getByRole('button', { name: 'Toggle Markdown source' })
    await toggle.click()
    const source = page.getByRole('textbox', { name: 'Markdown source' })
    expect(await source.inputValue()).toBe('<u>under</u> <span latex="x^2" data-math-inline="" class="math-inline">x^2</span>')
    await toggle.click()
    await editorOf(page).waitFor()
    await page.keyboard.press('Control+s')
    await eventually(() => puts(note.id).length === 1)
    const kept = String((puts(note.id)[0].body as { content: string }).content)
    expect(kept).toContain('<u>under</u>')
    expect(kept).toContain('data-math-inline')
    await savesSettled(page)

    await toggle.click()
    await source.fill('# Heading\n\n- [x] done')
    await page.keyboard.press('Control+s')
    await eventually(() => puts(note.id).length === 2)
    expect(String((puts(note.id)[1].body as { content: string }).content)).toContain('<h1>Heading</h1>')
    await savesSettled(page)
    // The answer to Ctrl+S leaves the Markdown the user wrote in the view.
    expect(await source.inputValue()).toBe('# Heading\n\n- [x] done')
    expect(puts(note.id)).toHaveLength(2)
    await toggle.click()
    expect(await editorOf(page).locator('h1').textContent()).toBe('Heading')
  })
})

describe('Markdown source view of a rich note', () => {
  it('one character typed in it changes that character and keeps everything Markdown cannot say', async () => {
    const target = seed(api()).note({ title: 'Target', content: '<p>t</p>' })
    const rich =
      '<p style="text-align: center;">centred <u>under</u></p><p></p>' +
      `<p>see <a data-note-id="${target.id}" data-note-link="" href="/notes/${target.id}" class="note-link">📄 Target</a> and <span latex="x^2" data-math-inline="" class="math-inline">x^2</span> <s>struck</s> <u>under</u> <mark>lit</mark></p>` +
      '<div latex="\\frac{a}{b}" data-math-block="" class="math-block">\\frac{a}{b}</div>' +
      '<div code="graph TD\n  A-->B\n  B-->C" data-mermaid="" class="mermaid-block">graph TD\n  A-->B\n  B-->C</div>' +
      '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" style="margin-left:auto;display:block;max-width:100%;width:120px" data-alignment="right">' +
      '<table><tbody><tr><td><p>one</p><p>two</p></td><td><p>typo</p></td></tr></tbody></table>'
    const note = seed(api()).note({ title: 'Rich', content: rich })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    await page.getByRole('button', { name: 'Toggle Markdown source' }).click()
    const source = page.getByRole('textbox', { name: 'Markdown source' })
    const markdown = await source.inputValue()
    expect(markdown).toContain('```mermaid\ngraph TD\n  A-->B\n  B-->C\n```')
    expect(markdown).toContain(`[[Target]](/notes/${target.id})`)
    expect(markdown).toContain('~~struck~~')

    // The user puts the caret after "typ" and types one letter.
    await source.evaluate((el: HTMLTextAreaElement) => {
      const at = el.value.indexOf('typo') + 3
      el.focus()
      el.setSelectionRange(at, at)
    })
    await page.keyboard.type('p')
    await page.keyboard.press('Control+s')
    await eventually(() => puts(note.id).length === 1)
    const saved = String((puts(note.id)[0].body as { content: string }).content)
    const found = await page.evaluate((html) => {
      const doc = new DOMParser().parseFromString(html, 'text/html')
      const one = (selector: string) => doc.querySelector(selector)
      return {
        centred: one('p[style*="text-align: center"]')?.textContent,
        marks: ['s, del', 'u', 'mark'].map((m) => one(`p:not([style]) ${m}`)?.textContent),
        emptyParagraphs: Array.from(doc.querySelectorAll('p')).filter((p) => p.textContent === '' && p.children.length === 0).length,
        noteLink: one('a[data-note-link]')?.getAttribute('data-note-id'),
        inlineFormula: one('span[data-math-inline]')?.getAttribute('latex'),
        formula: one('div[data-math-block]')?.getAttribute('latex'),
        diagram: one('div[data-mermaid]')?.getAttribute('code'),
        image: [one('img')?.getAttribute('data-alignment'), one('img')?.getAttribute('style')],
        headerCells: doc.querySelectorAll('th').length,
        cells: Array.from(doc.querySelectorAll('td'), (td) => Array.from(td.querySelectorAll('p'), (p) => p.textContent)),
      }
    }, saved)
    expect(found).toEqual({
      centred: 'centred under',
      marks: ['struck', 'under', 'lit'],
      emptyParagraphs: 1,
      noteLink: target.id,
      inlineFormula: 'x^2',
      formula: '\\frac{a}{b}',
      diagram: 'graph TD\n  A-->B\n  B-->C',
      image: ['right', 'margin-left:auto;display:block;max-width:100%;width:120px'],
      headerCells: 0,
      cells: [['one', 'two'], ['typpo']],
    })
    await savesSettled(page)
  })
})

describe('delete', () => {
  it('asks first, then moves the note to the trash and goes home', async () => {
    const note = seed(api()).note({ title: 'Doomed', content: '<p>d</p>' })
    const { page } = await openSignedIn(suite)
    await openNote(page, note)
    await page.getByRole('button', { name: 'Delete', exact: true }).click()
    const dialog = page.getByRole('alertdialog')
    await dialog.getByText('Delete "Doomed"? This action cannot be undone.').waitFor()
    await dialog.locator('.confirm-danger-btn').click()
    await waitForPath(page, '/')
    expect(onServer(note.id).deleted_at).toBeTruthy()
  })
})
