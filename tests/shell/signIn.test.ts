import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { launchDriven, makeSandbox, pageCommand, screenshot, waitFor, type DrivenApp, type Sandbox } from './harness'
import { signIn } from './signInPage'

type FixtureServer = Awaited<ReturnType<typeof startFixtureServer>>

// Every file below a folder, for looking for a secret that must not be there.
function filesBelow(folder: string): string[] {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath, e.name))
}

async function path(app: DrivenApp): Promise<string> {
  return new URL(await app.session.url()).pathname
}

describe('signing in inside the program', () => {
  let server: FixtureServer
  let sandbox: Sandbox
  beforeAll(async () => {
    server = await startFixtureServer()
    sandbox = makeSandbox()
  })
  afterAll(async () => {
    await server?.close()
  })

  it('keeps the tokens in the credential store only, and is still signed in after a restart', async () => {
    const app = await launchDriven(sandbox)
    let accessToken: string
    try {
      await signIn(app, server.url, () => screenshot('sign-in', app.session))

      const read = await pageCommand(app.session, 'token.read', { entry: 'access_token' })
      expect(read.ok).toBe(true)
      accessToken = JSON.parse(read.value!)
      expect(accessToken).toMatch(/^ey/)
      expect(JSON.parse((await pageCommand(app.session, 'token.read', { entry: 'refresh_token' })).value!)).toBeTruthy()
      expect(server.requests.some((r: { path: string; origin: string }) => r.path === '/api/auth/login' && r.origin === 'quorin://app')).toBe(true)
    } finally {
      await app.stop({ keepSandbox: true })
    }

    // Not in web storage, settings or any other file of the program's folders.
    for (const file of filesBelow(sandbox.root)) {
      if (statSync(file).size > 64 * 1024 * 1024) continue
      expect(readFileSync(file).includes(accessToken), file).toBe(false)
    }

    const again = await launchDriven(sandbox)
    try {
      await waitFor('the signed-in layout after the restart', async () =>
        (await again.session.execute('return !!document.querySelector(".default-layout")')) === true)
      expect(await path(again)).toBe('/')
    } finally {
      await again.stop()
    }
  })
})
