import { afterEach, describe, expect, it } from 'vitest'
import { launchDriven, makeSandbox, pageCommand, switchToQuickNote, type DrivenApp } from './harness'

const apps: DrivenApp[] = []
afterEach(async () => {
  for (const app of apps.splice(0)) await app.stop()
})
async function start(...args: Parameters<typeof launchDriven>) {
  const app = await launchDriven(...args)
  apps.push(app)
  return app
}

describe('the credential store', () => {
  it('keeps a token written by the main page for the quick-note page', async () => {
    const app = await start()
    const token = `eyJ.quorin-test.${Date.now()}`
    expect(await pageCommand(app.session, 'token.write', { entry: 'access_token', value: token })).toEqual({
      ok: true,
      value: 'null',
    })
    await pageCommand(app.session, 'open_quick_note')
    const main = await app.session.windowHandle()
    await switchToQuickNote(app.session, main)
    expect(await pageCommand(app.session, 'token.read', { entry: 'access_token' })).toEqual({
      ok: true,
      value: JSON.stringify(token),
    })
    // The quick-note page may read but the store knows only the two entries.
    expect((await pageCommand(app.session, 'token.read', { entry: 'user' })).error).toBe('unknown credential entry: user')
    await app.session.switchToWindow(main)
    await pageCommand(app.session, 'token.remove', { entry: 'access_token' })
    expect(await pageCommand(app.session, 'token.read', { entry: 'access_token' })).toEqual({ ok: true, value: 'null' })
  })

  it('without a reachable store, reads find nothing and writes fail plainly', async () => {
    const sandbox = makeSandbox()
    sandbox.env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${sandbox.root}/no-bus`
    const app = await start(sandbox)
    expect(await pageCommand(app.session, 'token.read', { entry: 'refresh_token' })).toEqual({ ok: true, value: 'null' })
    const written = await pageCommand(app.session, 'token.write', { entry: 'access_token', value: 'eyJ.never-stored' })
    expect(written.ok).toBe(false)
    expect(written.error).toMatch(/^the system credential store did not keep the access_token: /)
    expect(written.error).not.toContain('eyJ.never-stored')
  })
})
