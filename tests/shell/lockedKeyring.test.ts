import { spawn, type ChildProcess } from 'node:child_process'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, makeSandbox, removeSandbox, screenshot, visibleWindows, waitFor, type DrivenApp, type Sandbox } from './harness'
import { KEYRING_PASSWORD, startPrivateKeyring, type PrivateKeyring } from './privateKeyring'
import { signIn } from './signInPage'

type FixtureServer = Awaited<ReturnType<typeof startFixtureServer>>

const pageText = (app: DrivenApp) => app.session.execute<string>('return document.body.innerText')
const onPath = (app: DrivenApp, path: string, selector: string) =>
  app.session.execute<boolean>(`return location.pathname === ${JSON.stringify(path)} && !!document.querySelector(${JSON.stringify(selector)})`)

const xdotool = (...args: string[]) =>
  new Promise<void>((resolve, reject) => {
    const child = spawn('xdotool', args, { stdio: 'ignore' })
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xdotool ${args.join(' ')}: ${code}`))))
  })

describe('a keyring that is locked when the program starts', () => {
  let server: FixtureServer
  let keyring: PrivateKeyring | undefined
  let sandbox: Sandbox | undefined
  let app: DrivenApp | undefined
  beforeAll(async () => {
    server = await startFixtureServer()
  })
  afterAll(async () => {
    await server?.close()
  })
  afterEach(async () => {
    await app?.stop({ keepSandbox: true })
    if (sandbox) await removeSandbox(sandbox)
    await keyring?.stop()
    app = sandbox = keyring = undefined
  })

  // Signed in once with the keyring open, then the keyring locked, as after
  // an automatic desktop login with a keyring of its own password.
  async function signedInThenLocked(prompter: boolean): Promise<Sandbox> {
    keyring = await startPrivateKeyring({ prompter })
    sandbox = makeSandbox({ sessionBus: false })
    sandbox.env.DBUS_SESSION_BUS_ADDRESS = keyring.address
    app = await launchDriven(sandbox)
    await signIn(app, server.url)
    await app.stop({ keepSandbox: true })
    app = undefined
    keyring.lock()
    return sandbox
  }

  it('without a prompt to unlock it, says the saved sign-in cannot be read, and a new sign-in says it is not kept', async () => {
    app = await launchDriven(await signedInThenLocked(false))
    await waitFor('the keyring message', async () => (await pageText(app!)).includes('could not be read from the keyring'))
    expect(await onPath(app, '/login', '.keyring-retry')).toBe(true)
    await screenshot('keyring-unreadable', app.session)

    // Signing in works all the same; the keyring cannot keep it, and says so.
    await signIn(app, server.url)
    await waitFor('the not-remembered notice', async () => (await pageText(app!)).includes('will not be remembered'))
  })

  describe('with the desktop\'s unlock prompt', () => {
    let wm: ChildProcess | undefined
    beforeAll(() => {
      wm = spawn('evilwm', [], { stdio: 'ignore' })
    })
    afterAll(async () => {
      if (!wm || wm.exitCode !== null) return
      const gone = new Promise((r) => wm!.once('exit', r))
      wm.kill('SIGTERM')
      await gone
    })
    const prompt = () => waitFor('the unlock prompt', async () => (await visibleWindows('Unlock Login Keyring'))[0])

    it('shows the program while it asks, says a cancelled unlock cannot read the sign-in, and signs in once unlocked', async () => {
      app = await launchDriven(await signedInThenLocked(true))
      const asking = await prompt()
      await waitFor('the waiting text', async () => (await pageText(app!)).includes('Waiting for the keyring'))
      await screenshot('keyring-waiting', app.session)

      await xdotool('windowfocus', '--sync', asking)
      await xdotool('key', 'Escape')
      await waitFor('the keyring message', async () => (await pageText(app!)).includes('could not be read from the keyring'))

      await app.session.click(await app.session.find('.keyring-retry'))
      const again = await prompt()
      await xdotool('windowfocus', '--sync', again)
      await xdotool('type', KEYRING_PASSWORD)
      await xdotool('key', 'Return')
      await waitFor('the workspace', () => onPath(app!, '/', '.default-layout'))
    })
  })
})
