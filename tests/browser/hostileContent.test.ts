// A note whose stored content was written by an attacker (another device, a
// restored backup, the server itself) is opened, shown as Markdown, left and
// opened again with the source view still on, edited there and exported.
// Nothing in it may run in the page, and nothing active may leave it.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { browserSuite, eventually } from './harness'
import { openNote, storedNote } from './shareSupport'
import { row, seed, sent, waitForPath } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

const RUN = 'window.__ran=1'
const HOSTILE = [
  `<p>before</p><img src="/__hostile-img.png" onerror="${RUN}">`,
  `<svg><image href="/__hostile-img.png" onerror="${RUN}"></image></svg>`,
  `<details open ontoggle="${RUN}"><summary>s</summary>d</details>`,
  `<body onload="${RUN}"><p>b</p></body>`,
  `<video src="/__hostile-video.mp4" onerror="${RUN}"><source src="/__hostile-source.mp4" onerror="${RUN}"></video>`,
  `<p><a href="javascript:${RUN}">j</a> <a href="vbscript:${RUN}">v</a> <a href="data:text/html,<script>${RUN}</script>">d</a></p>`,
  `<script>${RUN}</script>`,
  `<iframe src="/__hostile-frame" onload="${RUN}"></iframe><object data="/__hostile-object"></object><embed src="/__hostile-embed">`,
  `<form action="javascript:${RUN}"><input autofocus onfocus="${RUN}"></form>`,
  `<meta http-equiv="refresh" content="0;url=javascript:${RUN}"><base href="javascript:/">`,
  '<p>after</p>',
].join('')

/** Whether any payload ran, or made the page fetch what only a live parse would fetch. */
async function traces(page: Page): Promise<{ ran: unknown; fetched: string[] }> {
  // Let queued events (image errors, toggles) run first.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))))
  return page.evaluate(() => ({
    ran: (window as unknown as { __ran?: unknown }).__ran ?? null,
    fetched: performance
      .getEntriesByType('resource')
      .map((e) => e.name)
      .filter((name) => /__hostile-(video|source|frame|object|embed)/.test(name)),
  }))
}

describe('hostile note content', () => {
  it('runs nothing when shown, shown as Markdown, edited there and exported, and nothing active is saved or written', async () => {
    const second = seed(api()).note({ title: 'Hostile two', content: HOSTILE })
    const { page, shell, note } = await openNote(suite, { title: 'Hostile one', content: HOSTILE })
    const written: { path: string; contents: string }[] = []
    shell!.on('dialog.save', ({ defaultPath }) => `/home/u/${defaultPath}`)
    shell!.on('fs.write_text_file', (args) => void written.push(args as { path: string; contents: string }))
    // The editor shows the image (without its handler): once its load has failed, so would a live copy's.
    await eventually(() => page.locator('.note-content img').first().evaluate((img: HTMLImageElement) => img.complete))

    const toggle = page.getByRole('button', { name: 'Toggle Markdown source' })
    const source = page.getByRole('textbox', { name: 'Markdown source' })
    await toggle.click()
    await expect.poll(() => source.inputValue()).toContain('before')

    await row(page, 'Hostile two').first().click()
    await waitForPath(page, `/notes/${second.id}`)
    await expect.poll(() => source.inputValue()).toContain('after')
    await page.goBack()
    await waitForPath(page, `/notes/${note.id}`)
    await expect.poll(() => source.inputValue()).toContain('before')

    // Markdown typed into the view: raw HTML and script links.
    await source.fill(`typed <img src="/__hostile-img.png" onerror="${RUN}">\n\n[t](javascript:${RUN})\n\n<details open ontoggle="${RUN}">x</details>`)
    await eventually(() => sent(api(), 'PUT', `/api/notes/${note.id}`).some((r) => r.status === 200))
    expect(storedNote(api(), note.id).content).toContain('typed')
    expect(storedNote(api(), note.id).content).not.toContain('__ran')

    for (const item of ['Markdown (.md)', 'HTML (.html)']) {
      await page.getByRole('button', { name: 'Export' }).click()
      await page.getByRole('menuitem', { name: item }).click()
    }
    await eventually(() => written.length === 2)
    expect(written.map((w) => w.path)).toEqual(['/home/u/Hostile one.md', '/home/u/Hostile one.html'])
    for (const { contents } of written) {
      expect(contents).toContain('typed')
      expect(contents).not.toContain('__ran')
    }

    // The second note, exported as it is stored.
    await row(page, 'Hostile two').first().click()
    await waitForPath(page, `/notes/${second.id}`)
    await page.getByRole('button', { name: 'Export' }).click()
    await page.getByRole('menuitem', { name: 'HTML (.html)' }).click()
    await eventually(() => written.length === 3)
    expect(written[2].contents).toContain('before')
    expect(written[2].contents).not.toMatch(/__ran|<script|<iframe|<object|<embed|<form|http-equiv|<base/)

    expect(await traces(page)).toEqual({ ran: null, fetched: [] })
  })
})
