// Desktop notifications go to the desktop's notification server over the
// session bus without the program waiting for its answer: a server that is
// slow to answer must not hold up the windows or the page's other commands.

import { spawn, type ChildProcess } from 'node:child_process'
import { createInterface } from 'node:readline'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchDriven, pageCommand, waitFor, type DrivenApp } from './harness'

/** The stand-in notification server (notificationServer.py): what it was asked, and a way to answer. */
class NotificationServer {
  readonly asked: [string, string, string][] = []
  private constructor(private readonly child: ChildProcess) {}

  static async start(): Promise<NotificationServer> {
    const child = spawn('/usr/bin/python3', [join(import.meta.dirname, 'notificationServer.py')], {
      stdio: ['pipe', 'pipe', 'inherit'],
    })
    const server = new NotificationServer(child)
    await new Promise<void>((resolve, reject) => {
      createInterface({ input: child.stdout! }).on('line', (line) => {
        const said = JSON.parse(line) as { ready?: boolean; notify?: [string, string, string] }
        if (said.ready) resolve()
        if (said.notify) server.asked.push(said.notify)
      })
      child.on('exit', (code) => reject(new Error(`the notification server ended with ${code}`)))
    })
    return server
  }

  answer(): void {
    this.child.stdin!.write('answer\n')
  }

  stop(): void {
    this.child.kill()
  }
}

describe('a desktop notification', () => {
  let server: NotificationServer
  let app: DrivenApp
  beforeAll(async () => {
    server = await NotificationServer.start()
    app = await launchDriven()
  })
  afterAll(async () => {
    await app?.stop()
    server?.stop()
  })

  it('reaches the server, and the page goes on while the server has not answered', async () => {
    // Sent from inside the page and not awaited there: the driver runs one script at a time.
    await app.session.execute(`
      window.__shown = null
      window.webkit.messageHandlers.quorin
        .postMessage(JSON.stringify({ cmd: 'send_notification', args: { title: 'Saved', body: 'In the Inbox' } }))
        .then((value) => { window.__shown = { ok: true, value } }, (e) => { window.__shown = { ok: false, error: String(e) } })`)
    await waitFor('the server to be asked', () => server.asked.length > 0)
    expect(server.asked).toEqual([['Quorin', 'Saved', 'In the Inbox']])
    // The server holds its answer: the page's next command is answered meanwhile.
    expect(await pageCommand(app.session, 'app.version')).toMatchObject({ ok: true })
    expect(await app.session.execute('return window.__shown')).toBeNull()
    server.answer()
    expect(await waitFor('the answer', () => app.session.execute('return window.__shown'))).toEqual({ ok: true, value: 'null' })
  })
})
