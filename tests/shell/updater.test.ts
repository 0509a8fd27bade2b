// Self-update of the real program: a build with version 0.1.9 finds 0.2.0
// on the fixture server, downloads it with progress, verifies it against
// its compiled-in key, replaces itself on disk and restarts into it; a
// package whose signature does not verify changes nothing.

import { createHash } from 'node:crypto'
import { chmodSync, copyFileSync, mkdirSync, readdirSync, readFileSync, readlinkSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { RELEASE_PATH, releaseControls } from '../fixture-server/routes/releases.mjs'
import {
  attachDriven,
  launchDriven,
  makeSandbox,
  pageCommand,
  restartFromPage,
  type DrivenApp,
} from './harness'
import { makeUpdateBuilds, type UpdateBuilds } from './updateBuilds'
import type { WebDriverSession } from './webdriver'

type Server = Awaited<ReturnType<typeof startFixtureServer>>
let server: Server
let builds: UpdateBuilds

const releases = () => releaseControls(server.app)
const sha256 = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex')

beforeAll(async () => {
  server = await startFixtureServer({ port: 0 })
  // The first run compiles the shell once more; later runs only its configuration.
  builds = await makeUpdateBuilds(server.url)
}, 15 * 60_000)

afterAll(async () => {
  await server?.close()
  builds?.remove()
})

/** The 0.1.9 program installed in a folder of its own, as a user would have it. */
function installedApp(): { sandbox: ReturnType<typeof makeSandbox>; program: string } {
  const sandbox = makeSandbox()
  const folder = join(sandbox.root, 'opt')
  mkdirSync(folder)
  const program = join(folder, 'quorin')
  copyFileSync(builds.installed, program)
  chmodSync(program, 0o751)
  sandbox.env.QUORIN_BINARY = program
  return { sandbox, program }
}

async function check(session: WebDriverSession) {
  const answer = await pageCommand(session, 'updater.check')
  if (!answer.ok) throw new Error(answer.error)
  return JSON.parse(answer.value!) as { rid: number; version: string; currentVersion: string } | null
}

type ChannelMessage = { event: string; data: { contentLength?: number; chunkLength?: number } }

/** Runs download_and_install as the page bridge does, collecting what arrives on its channel. */
function downloadAndInstall(session: WebDriverSession, rid: number) {
  return session.executeAsync<{ ok: boolean; error?: string; messages: ChannelMessage[] }>(
    `const done = arguments[arguments.length - 1]
     const channel = 'channel:update-test:1'
     const messages = []
     const previous = window.__quorinShell
     window.__quorinShell = {
       dispatch(event, payload) {
         if (event === channel) messages.push(payload)
         else if (previous) previous.dispatch(event, payload)
       },
     }
     window.webkit.messageHandlers.quorin
       .postMessage(JSON.stringify({ cmd: 'updater.download_and_install', args: { rid: arguments[0], channel } }))
       .then(() => done({ ok: true, messages }), (e) => done({ ok: false, error: String(e && e.message || e), messages }))`,
    rid,
  )
}

function expectDownloadReported(messages: ChannelMessage[], size: number) {
  expect(messages.length).toBeGreaterThan(2)
  expect(messages[0]).toEqual({ event: 'Started', data: { contentLength: size } })
  expect(messages.at(-1)).toEqual({ event: 'Finished', data: {} })
  const progress = messages.slice(1, -1)
  expect(progress.every((m) => m.event === 'Progress' && m.data.chunkLength! > 0)).toBe(true)
  expect(progress.reduce((sum, m) => sum + m.data.chunkLength!, 0)).toBe(size)
}

describe('self-update', () => {
  it('installs a signed update and restarts into it with the same arguments', async () => {
    releases().clear()
    releases().publish({ version: '0.2.0', pkg: readFileSync(builds.pkg), signature: builds.signature })
    const { sandbox, program } = installedApp()
    const app: DrivenApp = await launchDriven(sandbox, ['--autostart'])
    let restartedPid = 0
    let attached: Awaited<ReturnType<typeof attachDriven>> | undefined
    try {
      const offer = await check(app.session)
      expect(offer).toMatchObject({ version: '0.2.0', currentVersion: '0.1.9' })

      const result = await downloadAndInstall(app.session, offer!.rid)
      expect(result.error).toBeUndefined()
      expect(result.ok).toBe(true)
      expectDownloadReported(result.messages, statSync(builds.pkg).size)
      expect(sha256(program)).toBe(sha256(builds.pkg))
      expect(statSync(program).mode & 0o7777).toBe(0o751)
      expect(readdirSync(join(sandbox.root, 'opt'))).toEqual(['quorin'])

      restartedPid = await restartFromPage(app)
      // The file now at the program's path runs, with the arguments of the old process.
      expect(readlinkSync(`/proc/${restartedPid}/exe`)).toBe(program)
      expect(readFileSync(`/proc/${restartedPid}/cmdline`, 'utf8').split('\0')).toEqual([program, '--automation', '--autostart', ''])

      // The new process is 0.2.0, and asks the server as such.
      attached = await attachDriven(sandbox, restartedPid)
      expect(await pageCommand(attached.session, 'app.version')).toEqual({ ok: true, value: '"0.2.0"' })
      releases().publish({ version: '0.3.0', pkg: null, signature: builds.signature })
      expect(await check(attached.session)).toMatchObject({ version: '0.3.0', currentVersion: '0.2.0' })
      expect(server.requests.map((r) => r.path)).toContain(`${RELEASE_PATH}/linux/0.2.0`)
    } finally {
      await attached?.stop()
      if (restartedPid) process.kill(restartedPid, 'SIGKILL')
      await app.stop()
    }
  })

  it('refuses a package whose signature does not verify and keeps offering the update', async () => {
    releases().clear()
    releases().publish({ version: '0.2.0', pkg: readFileSync(builds.pkg), signature: builds.signature })
    releases().setMode('bad-signature')
    const { sandbox, program } = installedApp()
    const before = sha256(program)
    const app = await launchDriven(sandbox)
    try {
      const offer = await check(app.session)
      expect(offer).toMatchObject({ version: '0.2.0', currentVersion: '0.1.9' })
      const result = await downloadAndInstall(app.session, offer!.rid)
      expect(result.ok).toBe(false)
      expect(result.error).toBe('Signature verification failed: the package does not match its signature')
      expectDownloadReported(result.messages, statSync(builds.pkg).size)

      expect(sha256(program)).toBe(before)
      expect(readdirSync(join(sandbox.root, 'opt'))).toEqual(['quorin'])
      // Still the same running program, and the offer stands.
      expect(await check(app.session)).toMatchObject({ version: '0.2.0', currentVersion: '0.1.9' })
      expect(readlinkSync(`/proc/${app.pid()}/exe`)).toBe(program)
    } finally {
      await app.stop()
    }
  })

  it('offers nothing when the server has nothing newer, and fails when the server fails', async () => {
    releases().clear()
    const app = await launchDriven(installedApp().sandbox)
    try {
      expect(await check(app.session)).toBeNull()
      releases().publish({ version: '0.1.9', pkg: null, signature: builds.signature })
      expect(await check(app.session)).toBeNull()
      releases().setMode('error')
      expect(await pageCommand(app.session, 'updater.check')).toEqual({
        ok: false,
        error: 'Release check failed: the release server answered HTTP 503',
      })
    } finally {
      await app.stop()
    }
  })
})
