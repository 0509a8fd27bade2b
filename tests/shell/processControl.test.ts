import { describe, expect, it } from 'vitest'
import { launch, launchDriven, pageCommand, restartFromPage } from './harness'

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
    try {
      await restartFromPage(app)
      // The new process holds the lock: another launch hands over to it.
      const again = launch(app.sandbox)
      expect(await again.exit).toBe(0)
    } finally {
      // The restarted process too.
      await app.stop()
    }
  })
})
