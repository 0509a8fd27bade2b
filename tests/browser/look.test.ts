// The workspace as a user sees it, in both themes, wide and narrow. The
// screenshots land in test-artifacts/ to be looked at; the checks hold what
// the narrow layout and the themes must do.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { browserSuite, screenshot } from './harness'
import { openSignedIn, row, seed } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

/** Waits until no animation or transition runs. */
const settled = (page: Page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))

const background = (page: Page, selector: string) => page.locator(selector).first().evaluate((el) => getComputedStyle(el).backgroundColor)

function seedWorkspace() {
  const s = seed(api())
  const projects = s.notebook('Projects')
  const plan = s.note({ title: 'Launch plan', content: '<p>Milestones for the spring launch, with owners and dates.</p>', parent_id: projects.id })
  s.note({ title: 'Budget 2026', content: '<p>Costs and the planned hires.</p>', parent_id: projects.id, is_pinned: true })
  s.notebook('Reading list')
  s.note({ title: 'Meeting notes', content: '<p>Agreed to plan the review for Friday.</p>' })
  s.tag('Work', '#3b82f6', [plan])
  const gone = s.note({ title: 'Old draft' })
  api().seed((data: { notes: { id: string; deleted_at: string | null }[] }) => {
    data.notes.find((n) => n.id === gone.id)!.deleted_at = new Date().toISOString()
  })
}

describe.each([
  ['dark', 'rgb(30, 30, 30)', 'rgb(30, 30, 30)'],
  ['light', 'rgb(255, 255, 255)', 'rgb(245, 245, 245)'],
])('the %s theme', (theme, sidebarBackground, appBackground) => {
  it.each([1280, 768])('at %i px: layout, home, trash and search', async (width) => {
    seedWorkspace()
    const { page } = await openSignedIn(suite, { colorScheme: theme as 'dark' | 'light' })
    await page.setViewportSize({ width, height: 800 })
    const name = (screen: string) => `look-${screen}-${theme}-${width}`
    const narrow = width <= 768

    if (narrow) {
      await page.locator('.top-bar').waitFor()
      await settled(page)
      expect(await page.locator('.sidebar').evaluate((el) => el.getBoundingClientRect().right)).toBeLessThanOrEqual(0)
      await page.getByRole('button', { name: 'Open menu' }).click()
      await settled(page)
      expect(await page.locator('.sidebar').evaluate((el) => [el.getBoundingClientRect().left, el.getBoundingClientRect().width])).toEqual([0, 280])
    } else {
      expect(await page.locator('.top-bar').isVisible()).toBe(false)
    }
    expect(await background(page, '.sidebar')).toBe(sidebarBackground)
    expect(await background(page, '.main-column')).toBe(appBackground)

    await row(page, 'Projects').click()
    await page.getByRole('button', { name: 'Tags' }).click()
    await row(page, 'Budget 2026').last().hover()
    await screenshot(page, name('layout'))

    if (narrow) {
      await page.locator('.drawer-backdrop').click({ position: { x: width - 20, y: 400 } })
      await settled(page)
      expect(await page.locator('.drawer-backdrop').count()).toBe(0)
    }
    // Only the drawer that is out of sight is out of the Tab order.
    expect(await page.locator('.sidebar').evaluate((el) => el.inert)).toBe(narrow)
    const tabStops: boolean[] = []
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('Tab')
      tabStops.push(await page.evaluate(() => document.activeElement?.closest('.sidebar') != null))
    }
    expect(tabStops.some(Boolean)).toBe(!narrow)
    await page.getByText('Take a note…').click()
    await page.getByLabel('Quick note').fill('Call the printer about the posters')
    await screenshot(page, name('home'))

    await page.goto(`${suite.servers.app}/trash`)
    await page.locator('.trash-row').first().waitFor()
    await screenshot(page, name('trash'))

    await page.keyboard.press('Control+k')
    await page.getByPlaceholder('Search pages...').fill('plan')
    await page.locator('.search-result').nth(1).waitFor()
    await screenshot(page, name('search'))

    // The tag dialogs wear their own skin, with a close button in the header.
    await page.keyboard.press('Escape')
    if (narrow) await page.getByRole('button', { name: 'Open menu' }).click()
    // The page was loaded again for the trash: the section starts collapsed.
    await page.getByRole('button', { name: 'Tags' }).click()
    await page.getByRole('button', { name: 'Add tag' }).click()
    const dialog = page.getByRole('dialog', { name: 'Create Tag' })
    await dialog.getByPlaceholder('Tag name').fill('Errands')
    await settled(page)
    expect(await dialog.locator('.p-dialog-close-button').isVisible()).toBe(true)
    expect(await background(page, '.quorin-dialog-mask')).toBe('rgba(0, 0, 0, 0.6)')
    await screenshot(page, name('tag-dialog'))
    await dialog.locator('.p-dialog-close-button').click()
    await dialog.waitFor({ state: 'hidden' })
  })
})
