// Self-update of the real program, the way the user meets it: a build with
// version 0.1.9, signed in to the fixture server, shows the main layout's
// banner for the 0.2.0 the server offers; "Update Now" downloads it with
// progress, verifies it against the compiled-in key, replaces the program
// on disk and restarts into it. A package whose signature does not verify
// changes nothing, and the banner offers the update again.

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
  restartedProcess,
  screenshot,
  waitFor,
  type DrivenApp,
} from './harness'
import { signIn } from './signInPage'
import { makeUpdateBuilds, type UpdateBuilds } from './updateBuilds'
import type { WebDriverSession } from './webdriver'

type Server = Awaited<ReturnType<typeof startFixtureServer>>
let server: Server
let builds: UpdateBuilds

const releases = () => releaseControls(server.app)
const sha256 = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex')

const OFFER = 'A new version 0.2.0 is available!'
const INSTALLING = 'Installing update, restarting…'
const DOWNLOADING = /^Downloading update… (\d+)%$/

beforeAll(async () => {
  server = await startFixtureServer({ port: 0 })
  // The first run compiles the shell once more; later runs only its configuration.
  builds = await makeUpdateBuilds(server.url)
}, 15 * 60_000)

afterAll(async () => {
  if (server) releases().clear()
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

function publishUpdate() {
  releases().clear()
  releases().publish({ version: '0.2.0', pkg: readFileSync(builds.pkg), signature: builds.signature })
}

/** Signed in, with the layout's own update check answered by the banner's offer. */
async function signedInWithOffer(app: DrivenApp) {
  await signIn(app, server.url)
  await waitFor('the update banner', async () => (await bannerText(app.session)) === OFFER)
}

const bannerText = (session: WebDriverSession) =>
  session.execute<string>('return document.querySelector(".banner-update span")?.textContent.trim() ?? ""')

type ChannelMessage = { event: string; data: { contentLength?: number; chunkLength?: number } }
interface BannerRecord {
  /** Every text the banner showed, in order, from the offer on. */
  texts: string[]
  /** What the shell sent on the download's channel. */
  messages: ChannelMessage[]
  /** What the page logged as errors. */
  errors: string[]
}

/** Records in the page, from now on, what the update banner shows and what reaches it. */
async function recordBanner(session: WebDriverSession): Promise<void> {
  await session.execute(
    `const record = (window.__banner = { texts: [], messages: [], errors: [] })
     const note = () => {
       const text = document.querySelector('.banner-update span')?.textContent.trim() ?? ''
       if (text !== record.texts.at(-1)) record.texts.push(text)
     }
     note()
     new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true })
     const shell = window.__quorinShell
     const dispatch = shell.dispatch
     shell.dispatch = (event, payload) => {
       if (event.startsWith('channel:')) record.messages.push(payload)
       dispatch.call(shell, event, payload)
     }
     const logError = console.error
     console.error = (...args) => {
       record.errors.push(args.map(String).join(' '))
       logError(...args)
     }`,
  )
}

const bannerRecord = (session: WebDriverSession) => session.execute<BannerRecord>('return window.__banner')

async function clickUpdateNow(session: WebDriverSession) {
  const button = await session.find('.banner-update .banner-button')
  expect(await session.execute('return arguments[0].textContent.trim()', button)).toBe('Update Now')
  await session.click(button)
}

/** The percentages of the banner's download texts, checked to rise from 0 and stay within 0 to 100. */
function downloadPercents(texts: string[]): number[] {
  const percents = texts.map((t) => DOWNLOADING.exec(t)).filter((m) => m !== null).map((m) => Number(m[1]))
  expect(percents[0]).toBe(0)
  expect(percents).toEqual([...percents].sort((a, b) => a - b))
  expect(percents.every((p) => p <= 100)).toBe(true)
  return percents
}

function expectDownloadReported(messages: ChannelMessage[], size: number) {
  expect(messages[0]).toEqual({ event: 'Started', data: { contentLength: size } })
  expect(messages.at(-1)).toEqual({ event: 'Finished', data: {} })
  const progress = messages.slice(1, -1)
  expect(progress.length).toBeGreaterThan(0)
  expect(progress.every((m) => m.event === 'Progress' && m.data.chunkLength! > 0)).toBe(true)
  expect(progress.reduce((sum, m) => sum + m.data.chunkLength!, 0)).toBe(size)
}

describe('self-update from the update banner', () => {
  it('"Update Now" downloads 0.2.0 with progress, installs it over the program and restarts into it', async () => {
    publishUpdate()
    const sendRest = releases().holdNextDownload()
    const { sandbox, program } = installedApp()
    const app = await launchDriven(sandbox, ['--autostart'])
    let attached: Awaited<ReturnType<typeof attachDriven>> | undefined
    try {
      await signedInWithOffer(app)
      await recordBanner(app.session)
      await clickUpdateNow(app.session)

      // The server holds back the second half: the banner shows the first.
      const halfWay = await waitFor('the download half-way', async () => {
        const record = await bannerRecord(app.session)
        return record.texts.some((t) => Number(DOWNLOADING.exec(t)?.[1] ?? 0) >= 50) && record
      })
      expect(halfWay.texts[0]).toBe(OFFER)
      expect(halfWay.texts.slice(1).every((t) => DOWNLOADING.test(t))).toBe(true)
      expect(downloadPercents(halfWay.texts).at(-1)).toBeLessThan(100)
      await screenshot('update-downloading', app.session)
      sendRest()

      // The banner installs and restarts; the old process ends with 0.
      const restartedPid = await restartedProcess(app)
      expect(sha256(program)).toBe(sha256(builds.pkg))
      expect(statSync(program).mode & 0o7777).toBe(0o751)
      expect(readdirSync(join(sandbox.root, 'opt'))).toEqual(['quorin'])
      // The file now at the program's path runs, with the arguments of the old process.
      expect(readlinkSync(`/proc/${restartedPid}/exe`)).toBe(program)
      expect(readFileSync(`/proc/${restartedPid}/cmdline`, 'utf8').split('\0')).toEqual([program, '--automation', '--autostart', ''])

      attached = await attachDriven(sandbox, restartedPid)
      expect(await pageCommand(attached.session, 'app.version')).toEqual({ ok: true, value: '"0.2.0"' })
      // Still signed in, its layout asks the server again, now as 0.2.0.
      await waitFor('the check of the new version', () =>
        server.requests.some((r: { path: string }) => r.path === `${RELEASE_PATH}/linux/0.2.0`),
      )
    } finally {
      sendRest()
      await attached?.stop()
      // The restarted process too.
      await app.stop()
    }
  })

  it('a package whose signature does not verify leaves the program as it was, and the banner offers it again', async () => {
    publishUpdate()
    releases().setMode('bad-signature')
    const { sandbox, program } = installedApp()
    const before = sha256(program)
    const app = await launchDriven(sandbox)
    try {
      await signedInWithOffer(app)
      await recordBanner(app.session)
      await clickUpdateNow(app.session)

      const seen = await waitFor('the offer again', async () => {
        const record = await bannerRecord(app.session)
        return record.texts.length > 1 && record.texts.at(-1) === OFFER && record
      })
      expect(seen.texts[0]).toBe(OFFER)
      expect(seen.texts.slice(1, -2).every((t) => DOWNLOADING.test(t))).toBe(true)
      downloadPercents(seen.texts)
      expect(seen.texts.at(-2)).toBe(INSTALLING)
      expect(seen.errors).toEqual(['Update failed: Signature verification failed: the package does not match its signature'])
      expectDownloadReported(seen.messages, statSync(builds.pkg).size)
      expect(await app.session.execute('return document.querySelector(".banner-update .banner-button").textContent.trim()')).toBe(
        'Update Now',
      )

      // Nothing written, and the same program goes on running.
      expect(sha256(program)).toBe(before)
      expect(readdirSync(join(sandbox.root, 'opt'))).toEqual(['quorin'])
      expect(readlinkSync(`/proc/${app.pid()}/exe`)).toBe(program)
      expect(await pageCommand(app.session, 'app.version')).toEqual({ ok: true, value: '"0.1.9"' })
    } finally {
      await app.stop()
    }
  })
})

describe('the release check', () => {
  async function check(session: WebDriverSession) {
    const answer = await pageCommand(session, 'updater.check')
    if (!answer.ok) throw new Error(answer.error)
    return JSON.parse(answer.value!) as { rid: number; version: string; currentVersion: string } | null
  }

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
