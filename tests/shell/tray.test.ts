import { execFile, execFileSync } from 'node:child_process'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import {
  launch,
  launchDriven,
  makeSandbox,
  pageCommand,
  removeSandbox,
  screenshot,
  visibleWindows,
  visibleWindowsOf,
  waitFor,
  type DrivenApp,
} from './harness'
import { listenInPage, receivedEvents } from './pageEvents'
import { TrayHost } from './trayHost'

const run = promisify(execFile)

describe('without any tray on the desktop', () => {
  it('says so once on standard error and still comes back on a second launch', async () => {
    const sandbox = makeSandbox()
    const first = launch(sandbox)
    try {
      const [window] = await waitFor('the main window', () => visibleWindows('Quorin', first.child.pid!))
      await waitFor('the message', () => first.output().includes('no tray icons'))
      expect(first.output().split('no tray icons').length - 1).toBe(1)
      // No window manager under Xvfb: unmapping stands in for the hidden window.
      execFileSync('xdotool', ['windowunmap', '--sync', window])
      const second = launch(sandbox)
      expect(await second.exit).toBe(0)
      expect(await waitFor('the main window again', () => visibleWindows('Quorin'))).toEqual([window])
    } finally {
      await removeSandbox(sandbox)
    }
  })
})

describe('the tray icon and its menu', () => {
  let host: TrayHost
  let app: DrivenApp
  let mainWindow: string
  beforeAll(async () => {
    host = await TrayHost.start()
    app = await launchDriven()
    await waitFor('the tray item', () => host.items())
    ;[mainWindow] = await waitFor('the main window', () => visibleWindows('Quorin'))
  })
  afterAll(async () => {
    await app?.stop()
    host?.stop()
  })

  it('shows the icon with the tooltip "Quorin" and the four items in order', async () => {
    expect(await host.props()).toEqual({
      title: 'Quorin',
      tooltip: 'Quorin',
      icons: [[32, 32, 4096]],
      menu: '/MenuBar',
      // A left click activates; only a right click opens the menu.
      itemIsMenu: false,
    })
    const menu = await host.menu()
    expect(menu.map((e) => (e.type === 'separator' ? '---' : e.label))).toEqual([
      'New Note',
      '---',
      'Show Quorin',
      'Sync Now',
      'Exit',
    ])
    expect(menu.every((e) => e.enabled)).toBe(true)
  })

  it('"Sync Now" sends tray-sync to the page, also while the window is hidden', async () => {
    expect(await listenInPage(app.session, 'tray-sync')).toEqual({ ok: true, value: 'null' })
    await pageCommand(app.session, 'window.close')
    await waitFor('the window to hide', async () => (await visibleWindows('Quorin')).length === 0)
    await host.choose('Sync Now')
    await waitFor('tray-sync in the page', async () => (await receivedEvents(app.session)).length === 1)
    expect(await receivedEvents(app.session)).toEqual([{ name: 'tray-sync', payload: null }])
  })

  it('"Show Quorin" and a left click bring the hidden main window back', async () => {
    await host.choose('Show Quorin')
    const [window] = await waitFor('the main window', () => visibleWindows('Quorin'))
    await pageCommand(app.session, 'window.close')
    await waitFor('the window to hide', async () => (await visibleWindows('Quorin')).length === 0)
    await host.activate()
    expect(await waitFor('the main window again', () => visibleWindows('Quorin'))).toEqual([window])
  })

  it('"New Note" opens the quick-note window', async () => {
    await host.choose('New Note')
    await waitFor('the quick-note window', () => visibleWindows('Quick Note'))
  })

  it('draws the same menu itself for a panel that asks it to', async () => {
    await pageCommand(app.session, 'window.close')
    await waitFor('the window to hide', async () => (await visibleWindows('Quorin')).length === 0)
    const before = await visibleWindowsOf(app.pid())
    await host.contextMenu()
    // The menu takes the keyboard as it shows.
    await waitFor('the menu on screen', async () => (await visibleWindowsOf(app.pid())).some((w) => !before.includes(w)))
    await screenshot('tray-menu')
    await run('xdotool', ['key', 'Down', 'Down', 'Return'])
    // The menu's own windows carry the program's name too: wait for the main window itself.
    await waitFor('"Show Quorin" to show the main window', async () => (await visibleWindows('Quorin')).includes(mainWindow))
  })

  it('"Exit" ends the program with code 0', async () => {
    await host.choose('Exit')
    expect(await app.exited()).toBe(0)
  })
})
