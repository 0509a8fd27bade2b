import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { describe, expect, it } from 'vitest'
import { launch, launchDriven, pageCommand, restartFromPage, visibleWindows, waitFor } from './harness'

const run = promisify(execFile)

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

  it('Ctrl+Q asks the pages to save, then ends once they have answered', async () => {
    const app = await launchDriven()
    try {
      await app.session.execute(`
        window.__quorinShell = { dispatch(name) {
          if (name !== 'quit-requested') return
          window.__quitAsked = true
          setTimeout(() => window.webkit.messageHandlers.quorin.postMessage(JSON.stringify({ cmd: 'quit_ready', args: {} })), 300)
        } }`)
      expect(await pageCommand(app.session, 'event.listen', { event: 'quit-requested' })).toEqual({ ok: true, value: 'null' })
      const [window] = await waitFor('the main window', () => visibleWindows('Quorin', app.pid()))
      await run('xdotool', ['windowfocus', '--sync', window, 'key', '--clearmodifiers', 'ctrl+q'])
      expect(await app.exited()).toBe(0)
    } finally {
      await app.stop()
    }
  })
})
