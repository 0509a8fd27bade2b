// A page's end of the shell's events, as the page bridge sets it up:
// window.__quorinShell.dispatch collects what arrives in window.__events.

import type { WebDriverSession } from './webdriver'
import { pageCommand } from './harness'

export async function listenInPage(session: WebDriverSession, event: string) {
  await session.execute(
    `window.__events = []
     window.__quorinShell = { dispatch: (name, payload) => window.__events.push({ name, payload }) }`,
  )
  return pageCommand(session, 'event.listen', { event })
}

export function receivedEvents(session: WebDriverSession) {
  return session.execute<{ name: string; payload: unknown }[]>('return window.__events || []')
}
