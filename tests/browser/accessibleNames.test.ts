import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { browserSuite } from './harness'
import { panel } from './assistantSupport'
import { chooseTab } from './settingsSupport'
import { openSignedIn, seed } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

// The icon font draws its glyphs from the private-use area: a name that
// holds one is read out as an unknown character.
const PRIVATE_USE = /[\uE000-\uF8FF]/

/**
 * The lines of the page's accessibility tree (roles with their names, and
 * texts) that hold a private-use character, and buttons left without a name
 * once their icon is hidden.
 */
async function privateGlyphs(page: Page, where: string): Promise<string[]> {
  const tree = await page.locator('body').ariaSnapshot()
  return tree
    .split('\n')
    .filter((line) => PRIVATE_USE.test(line) || /^- (button|tab)\b(?! ")/.test(line.trim()))
    .map((line) => `${where}: ${line.trim().replace(/[\uE000-\uF8FF]/g, (c) => `U+${c.charCodeAt(0).toString(16).toUpperCase()}`)}`)
}

describe('accessible names', () => {
  it('no button, tab or text on the main pages is read out as an icon glyph, and every button keeps a name', async () => {
    const note = seed(api()).note({ title: 'Plan', content: '<p>Q3 plan</p>' })
    const old = seed(api()).note({ title: 'Old' })
    api().seed((data: { notes: { id: string; deleted_at: string | null }[] }) => {
      data.notes.find((n) => n.id === old.id)!.deleted_at = new Date().toISOString()
    })
    const { page } = await openSignedIn(suite)
    const found: string[] = []
    const app = suite.servers.app

    await page.locator('.note-card').first().waitFor()
    found.push(...(await privateGlyphs(page, 'home')))

    await page.goto(`${app}/notes/${note.id}`)
    await page.locator(`.note-editor-page[data-note-id="${note.id}"]`).waitFor()
    found.push(...(await privateGlyphs(page, 'note')))
    await page.getByRole('button', { name: 'Delete' }).click()
    const question = page.getByRole('alertdialog')
    await question.getByText('This action cannot be undone.').waitFor()
    found.push(...(await privateGlyphs(page, 'delete question')))
    await question.getByRole('button', { name: 'No' }).click()
    await question.waitFor({ state: 'detached' })

    await page.keyboard.press('Control+j')
    await panel(page).waitFor()
    found.push(...(await privateGlyphs(page, 'assistant chat')))
    await panel(page).getByRole('tab', { name: 'Agent' }).click()
    found.push(...(await privateGlyphs(page, 'assistant agent')))
    await page.keyboard.press('Control+j')

    await page.goto(`${app}/trash`)
    await page.getByRole('main').getByText('Old', { exact: true }).waitFor()
    found.push(...(await privateGlyphs(page, 'trash')))

    await page.goto(`${app}/settings`)
    for (const tab of ['General', 'Account', 'Data', 'Danger Zone'] as const) {
      await chooseTab(page, tab)
      found.push(...(await privateGlyphs(page, `settings ${tab}`)))
    }
    expect(found).toEqual([])
  })
})
