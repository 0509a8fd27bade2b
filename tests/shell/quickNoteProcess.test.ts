// The quick-note window is kept loaded out of sight for an instant opening;
// its page runs in the main window's web process instead of a process of its
// own, and both pages keep working side by side.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchDriven, pageCommand, switchToQuickNote, visibleWindows, waitFor, type DrivenApp } from './harness'
import { webProcessesOf } from './webProcesses'

describe('the quick-note window beside the main page', () => {
  let app: DrivenApp
  beforeAll(async () => {
    app = await launchDriven()
    await waitFor('the main window', () => visibleWindows('Quorin'))
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('shares the main page web process, and both pages take input', async () => {
    const main = await app.session.windowHandle()
    expect(await pageCommand(app.session, 'open_quick_note')).toMatchObject({ ok: true })
    await waitFor('the quick-note window', () => visibleWindows('Quick Note'))
    await switchToQuickNote(app.session, main)
    await app.session.type(await app.session.find('#noteContent'), 'in the shared process')
    expect(await app.session.execute('return document.querySelector("#noteContent").value')).toBe('in the shared process')

    expect(webProcessesOf(app.pid())).toHaveLength(1)

    await app.session.switchToWindow(main)
    await app.session.type(await app.session.find('#login-email'), 'still@here.test')
    expect(await app.session.execute('return document.querySelector("#login-email").value')).toBe('still@here.test')
  })
})
