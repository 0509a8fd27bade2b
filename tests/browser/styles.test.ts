import type { Browser, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchBrowser, openPage, screenshot, startServers, type OpenedPage, type Servers } from './harness'

let browser: Browser
let servers: Servers
let opened: OpenedPage

beforeAll(async () => {
  ;[browser, servers] = await Promise.all([launchBrowser(), startServers()])
  opened = await openPage(browser, servers)
  await opened.page.getByRole('heading', { name: 'Sign In' }).waitFor()
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
  await servers?.close()
})

const setDark = (page: Page, dark: boolean) =>
  page.evaluate((on) => document.documentElement.classList.toggle('dark', on), dark)

/** Asks the page's confirmation service, as the layout and note page do for deletions. */
async function askToDelete(page: Page) {
  await page.evaluate(() => {
    // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the Vue app's internals have no public type
    const app = (document.querySelector('#app') as unknown as { __vue_app__: any }).__vue_app__
    app.config.globalProperties.$confirm.require({
      message: 'Delete "Projects" and its 2 note(s)?',
      header: 'Delete Notebook',
      icon: 'pi pi-trash',
      acceptClass: 'confirm-danger-btn',
      acceptLabel: 'Yes',
      rejectLabel: 'No',
    })
  })
  const dialog = page.getByRole('alertdialog')
  await dialog.waitFor()
  await settled(page)
  return dialog
}

/** Waits until no animation or transition runs, so that colours are final. */
const settled = (page: Page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'))

async function colourWhenHovered(page: Page, button: ReturnType<Page['locator']>) {
  await button.hover()
  await settled(page)
  return button.evaluate((el) => getComputedStyle(el).backgroundColor)
}

const css = (page: Page, selector: string, property: string) =>
  page.locator(selector).evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property)

describe('design tokens', () => {
  it('switch as a set, with the UI library colours, when the class dark comes and goes', async () => {
    const { page } = opened
    const read = () =>
      page.evaluate(() => {
        // The body carries the start page's own inline background; the root shows the token.
        const root = getComputedStyle(document.documentElement)
        return [root.backgroundColor, root.color, ...['--p-surface-0', '--p-primary-500'].map((t) => root.getPropertyValue(t).trim().toLowerCase())]
      })
    // The UI library's colours are worked out after the page's first frame.
    await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--p-primary-500') !== '')
    await setDark(page, false)
    expect(await read()).toEqual(['rgb(245, 245, 245)', 'rgba(0, 0, 0, 0.87)', '#ffffff', '#f15a24'])
    await setDark(page, true)
    expect(await read()).toEqual(['rgb(30, 30, 30)', 'rgba(255, 255, 255, 0.9)', '#1e1e1e', '#f15a24'])
    expect(await css(page, 'body', 'font-family')).toMatch(/^"Inter Variable"/)
  })
})

describe('confirmation dialog', () => {
  it.each([
    ['light', false, 'rgb(240, 240, 240)'],
    ['dark', true, 'rgb(45, 45, 45)'],
  ])('in the %s theme: no close icon, hovered buttons on the hover surface, the danger button red', async (theme, dark, hovered) => {
    const { page } = opened
    await setDark(page, dark)
    const dialog = await askToDelete(page)
    await screenshot(page, `confirm-dialog-${theme}`)
    expect(await dialog.locator('.p-dialog-header-actions').isVisible()).toBe(false)
    expect(await css(page, '.p-confirmdialog-icon', 'color')).toBe('rgb(231, 76, 60)')

    const no = dialog.getByRole('button', { name: 'No' })
    const yes = dialog.getByRole('button', { name: 'Yes' })
    expect(await yes.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(231, 76, 60)')
    expect(await colourWhenHovered(page, no)).toBe(hovered)
    expect(await colourWhenHovered(page, yes)).toBe('rgb(192, 57, 43)')

    await no.click()
    await dialog.waitFor({ state: 'detached' })
  })
})
