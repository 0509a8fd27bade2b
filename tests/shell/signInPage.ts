// Signing in through the program's own sign-in page, as a user does.

import { DEMO_EMAIL, DEMO_PASSWORD } from '../fixture-server/routes/auth.mjs'
import { waitFor, type DrivenApp } from './harness'

/**
 * Fills in the sign-in form (server address, the demo account) and submits
 * it; resolves once the signed-in layout is on screen. `beforeSubmit` runs
 * with the form filled in.
 */
export async function signIn(app: DrivenApp, serverUrl: string, beforeSubmit?: () => Promise<unknown>): Promise<void> {
  const { session } = app
  // The address says /login before the form is drawn.
  await waitFor('the sign-in form', () =>
    session.execute('return location.pathname === "/login" && !!document.getElementById("login-email")'),
  )
  await session.execute('document.getElementById("login-server-url").value = ""')
  await session.type(await session.find('#login-server-url'), serverUrl)
  await session.type(await session.find('#login-email'), DEMO_EMAIL)
  await session.type(await session.find('#login-password'), DEMO_PASSWORD)
  await beforeSubmit?.()
  await session.click(await session.find('.login-form button[type="submit"]'))
  await waitFor('the signed-in layout', () =>
    session.execute('return location.pathname === "/" && !!document.querySelector(".default-layout")'),
  )
}
