// File commands of the real program on special files: a FIFO in the home
// folder is refused at once, by both commands, and the windows keep
// answering, where opening it used to wait on the main thread for a
// writer (or a reader) that never comes.

import { execFile } from 'node:child_process'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchDriven, pageCommand, type DrivenApp } from './harness'

const run = promisify(execFile)

describe('file commands on special files', () => {
  let app: DrivenApp
  beforeAll(async () => {
    app = await launchDriven()
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('refuses a FIFO without blocking, and the program goes on answering', async () => {
    const fifo = join(app.sandbox.env.HOME!, 'pipe')
    await run('mkfifo', [fifo])
    for (const [command, args] of [
      ['fs.read_text_file', { path: fifo }],
      ['fs.write_text_file', { path: fifo, contents: 'x' }],
    ] as const) {
      const answer = await pageCommand(app.session, command, args)
      expect(answer, command).toEqual({ ok: false, error: `cannot ${command === 'fs.read_text_file' ? 'read' : 'write'} ${fifo}: not a regular file` })
    }
    expect(await pageCommand(app.session, 'app.version')).toEqual({ ok: true, value: '"0.1.9"' })
  })
})
