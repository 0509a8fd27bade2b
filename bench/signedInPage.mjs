// A Chromium page of the web build signed in as the fixture server's demo
// user, on the home page, at 1280 x 800 unless `viewport` says otherwise; `initScripts` run in every page
// before the application's scripts.
import { DEMO_EMAIL, DEMO_PASSWORD } from '../tests/fixture-server/routes/auth.mjs'

export async function signedInPage(browser, { webOrigin, apiUrl, initScripts = [], viewport = { width: 1280, height: 800 } }) {
  const context = await browser.newContext({ viewport })
  await context.addInitScript((url) => localStorage.setItem('server_url', url), apiUrl)
  for (const script of initScripts) await context.addInitScript(script)
  const page = await context.newPage()
  await page.goto(`${webOrigin}/login`)
  await page.getByLabel('Email').fill(DEMO_EMAIL)
  await page.getByLabel('Password').fill(DEMO_PASSWORD)
  await page.getByRole('button', { name: 'Sign In', exact: true }).click()
  await page.waitForURL((u) => u.pathname === '/')
  return { context, page }
}
