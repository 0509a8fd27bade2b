import { execFile } from 'node:child_process'
import { createConnection, type Socket } from 'node:net'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterEach, describe, expect, it } from 'vitest'
import { launch, launchDriven, makeSandbox, pageCommand, removeSandbox, visibleWindows, waitFor, type LaunchedProcess, type Sandbox } from './harness'

const run = promisify(execFile)
const sandboxes = new Set<Sandbox>()
afterEach(async () => {
  // Gone before the next test looks for main windows.
  for (const sandbox of sandboxes) await removeSandbox(sandbox)
  sandboxes.clear()
})

function start(sandbox: Sandbox, args: string[] = []): LaunchedProcess {
  sandboxes.add(sandbox)
  return launch(sandbox, args)
}

describe('single instance', () => {
  it.each([
    { bus: true, label: 'with a session bus' },
    { bus: false, label: 'without a session bus' },
  ])('a second launch hands over and exits 0, leaving one main window ($label)', async ({ bus }) => {
    const sandbox = makeSandbox({ sessionBus: bus })
    const first = start(sandbox)
    const [window] = await waitFor('the main window', () => visibleWindows('Quorin', first.child.pid))

    const second = start(sandbox, ['--autostart'])
    expect(await second.exit).toBe(0)
    expect(await visibleWindows('Quorin')).toEqual([window])
    expect(first.child.exitCode).toBeNull()
  })

  it('a launch after the running instance was killed becomes the running instance', async () => {
    const sandbox = makeSandbox()
    const first = start(sandbox)
    await waitFor('the first main window', () => visibleWindows('Quorin', first.child.pid))
    first.child.kill('SIGKILL')
    await first.exit

    const next = start(sandbox)
    await waitFor('the next main window', () => visibleWindows('Quorin', next.child.pid))
    const third = start(sandbox)
    expect(await third.exit).toBe(0)
  })

  it('a second launch shows a hidden main window again, with its page as it was', async () => {
    const app = await launchDriven()
    try {
      // Signed out, the start page moves on to the sign-in route.
      await waitFor('the sign-in page', async () => (await app.session.url()) === 'quorin://app/login')
      await app.session.execute('window.__pageState = "as it was"')
      const [window] = await waitFor('the main window', () => visibleWindows('Quorin'))
      await run('xdotool', ['windowunmap', '--sync', window])
      expect(await visibleWindows('Quorin')).toEqual([])

      const second = start(app.sandbox)
      expect(await second.exit).toBe(0)
      expect(await waitFor('the window to come back', () => visibleWindows('Quorin'))).toEqual([window])
      expect(await app.session.url()).toBe('quorin://app/login')
      expect(await app.session.execute('return window.__pageState')).toBe('as it was')
    } finally {
      await app.stop()
    }
  })

  it('a launch that never finishes writing holds up neither the windows nor the next launch', async () => {
    const app = await launchDriven()
    const stalled: Socket = createConnection(join(app.sandbox.env.XDG_RUNTIME_DIR!, 'com.quorin.desktop', 'instance.sock'))
    try {
      await new Promise<void>((resolve, reject) => stalled.once('connect', resolve).once('error', reject))
      stalled.write('/half/a/launch')
      expect(await pageCommand(app.session, 'get_start_minimized')).toEqual({ ok: true, value: 'false' })
      const second = start(app.sandbox)
      expect(await second.exit).toBe(0)
    } finally {
      stalled.destroy()
      await app.stop()
    }
  })

  it('a second launch while the running instance is too busy to answer still hands over', async () => {
    const sandbox = makeSandbox()
    const first = start(sandbox)
    const [window] = await waitFor('the main window', () => visibleWindows('Quorin', first.child.pid))
    await run('xdotool', ['windowunmap', '--sync', window])
    // Stopped, it cannot answer at all: the busiest main loop there is.
    first.child.kill('SIGSTOP')
    try {
      const second = start(sandbox)
      expect(await second.exit).toBe(0)
    } finally {
      first.child.kill('SIGCONT')
    }
    // The launch waited in the socket and shows the window once it is read.
    expect(await waitFor('the window to come back', () => visibleWindows('Quorin', first.child.pid))).toEqual([window])
  })
})
