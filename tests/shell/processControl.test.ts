import { describe, expect, it } from 'vitest'
import { launch, launchDriven, pageCommand, visibleWindows, waitFor, windowPid } from './harness'

describe('process control', () => {
  it('exits with the code the page asks for', async () => {
    const app = await launchDriven()
    try {
      void pageCommand(app.session, 'process.exit', { code: 7 }).catch(() => undefined)
      expect(await app.exited()).toBe(7)
    } finally {
      await app.stop()
    }
  })

  it('restarts as the one running instance', async () => {
    const app = await launchDriven()
    let restartedPid = 0
    try {
      void pageCommand(app.session, 'process.restart').catch(() => undefined)
      expect(await app.exited()).toBe(0)
      const window = await waitFor('the new main window', async () => {
        const [w] = await visibleWindows('Quorin')
        return w && (await windowPid(w)) !== app.pid() ? w : undefined
      })
      restartedPid = await windowPid(window)
      // The new process holds the lock: another launch hands over to it.
      const again = launch(app.sandbox)
      expect(await again.exit).toBe(0)
    } finally {
      if (restartedPid) process.kill(restartedPid, 'SIGKILL')
      await app.stop()
    }
  })
})
