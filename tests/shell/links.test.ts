import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { installRecordingBrowser, launchDriven, makeSandbox, openedUrls, pageCommand, waitFor, type DrivenApp } from './harness'

// Puts a link (with an icon inside) into the start page.
async function addLink(app: DrivenApp, href: string, target: string | null) {
  await app.session.execute(
    `const a = document.createElement('a')
     a.id = 'link'; a.href = arguments[0]
     if (arguments[1]) a.target = arguments[1]
     a.innerHTML = '<span id="icon" style="display:inline-block;width:40px;height:40px;background:#F15A24"></span>'
     document.getElementById('link')?.remove()
     document.body.prepend(a)
     window.__samePage = true`,
    href,
    target,
  )
}

const signInPage = 'quorin://app/login'

describe('links and navigation', () => {
  let app: DrivenApp
  beforeAll(async () => {
    const sandbox = makeSandbox()
    installRecordingBrowser(sandbox)
    app = await launchDriven(sandbox)
    // Signed out, the start page moves on to the sign-in route first.
    await waitFor('the sign-in page', async () => (await app.session.url()) === signInPage)
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('opens a target="_blank" web link in the desktop browser, from a click on its icon', async () => {
    await addLink(app, 'https://example.com/page?q=1', '_blank')
    await app.session.click(await app.session.find('#icon'))
    await waitFor('the browser to get the link', () => openedUrls(app.sandbox).includes('https://example.com/page?q=1'))
    expect(await app.session.execute('return window.__samePage === true && location.href')).toBe(signInPage)
    // The shell may switch its own engine's compositing off (no graphics
    // device); the browser it starts decides for itself.
    if (process.env.WEBKIT_DISABLE_COMPOSITING_MODE === undefined) {
      expect(readFileSync(join(app.sandbox.root, 'opened-compositing'), 'utf8').trim().split('\n')).toEqual(['unset'])
    }
  })

  it('refuses to leave the application origin in the window itself', async () => {
    await app.session.setTimeouts({ pageLoad: 1000 })
    await addLink(app, 'https://example.com/elsewhere', null)
    await app.session.click(await app.session.find('#icon'))
    await app.session.navigate('https://example.com/direct').catch(() => undefined)
    expect(await app.session.url()).toBe(signInPage)
    expect(await app.session.execute('return window.__samePage === true')).toBe(true)
    expect(openedUrls(app.sandbox)).not.toContain('https://example.com/elsewhere')
  })

  it('never makes a blank page, a data: or a blob: address the window\'s page, clicked or assigned', async () => {
    const { session } = app
    const blob = () => session.execute<string>(`return URL.createObjectURL(new Blob(['<p id="elsewhere">x</p>'], { type: 'text/html' }))`)
    const targets: [string, () => Promise<string>][] = [
      ['about:blank', async () => 'about:blank'],
      ['data:', async () => 'data:text/html,<p id="elsewhere">x</p>'],
      ['blob:', blob],
    ]
    for (const [name, target] of targets) {
      for (const how of ['click', 'assign']) {
        const href = await target()
        await addLink(app, href, null)
        if (how === 'click') await app.session.click(await app.session.find('#icon'))
        else await session.execute('location.href = arguments[0]', href)
        // The driver's next command waits for a navigation the window took.
        expect(await session.execute('return window.__samePage === true && location.href'), `${name} by ${how}`).toBe(signInPage)
      }
    }
    expect(await pageCommand(session, 'app.version')).toMatchObject({ ok: true })
  })

  it('the shell opens only web, mail and phone links', async () => {
    const refused = await pageCommand(app.session, 'opener.open', { url: 'file:///etc/passwd' })
    expect(refused.ok).toBe(false)
    const opened = await pageCommand(app.session, 'opener.open', { url: 'mailto:someone@example.com' })
    expect(opened).toEqual({ ok: true, value: 'null' })
    await waitFor('the mail link', () => openedUrls(app.sandbox).includes('mailto:someone@example.com'))
    expect(openedUrls(app.sandbox)).not.toContain('file:///etc/passwd')
  })
})
