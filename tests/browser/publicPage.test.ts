import { describe, expect, it } from 'vitest'
import { browserSuite } from './harness'
import { sent, seed } from './workspaceSupport'

const suite = browserSuite()
const api = () => suite.servers.api

/** A published note of the demo user with this token. */
function publish(fields: { title?: string; content?: string; updated_at?: string }, token: string) {
  const note = seed(api()).note({ title: 'Shared', ...fields })
  api().seed((data: { notes: { id: string; is_public: boolean; share_token: string | null }[] }) => {
    const n = data.notes.find((x) => x.id === note.id)!
    n.is_public = true
    n.share_token = token
  })
  return note
}

async function read(token: string, viewport?: { width: number; height: number }) {
  const opened = await suite.open({ path: `/public/${encodeURIComponent(token)}`, shell: null })
  if (viewport) await opened.page.setViewportSize(viewport)
  await opened.page.locator('.public-title, .public-unavailable').first().waitFor()
  return opened
}

describe('public note page', () => {
  it('shows none of the hostile content and runs no script, keeping the text around it', async () => {
    const hostile =
      '<style>.public-title{display:none}</style><p>before</p><iframe srcdoc="<script>parent.__hit=1</script>"></iframe>' +
      '<form action="/login"><input name="pw" placeholder="Password"><button>Sign in</button></form>' +
      '<script>window.__hit = 2</script><img src="data:," onerror="window.__hit=3"><p onmouseover="window.__hit=4">middle</p>' +
      '<a href="javascript:window.__hit=5">click me</a><p>after</p>'
    publish({ content: hostile }, 'hostile-token')
    const { page, consoleErrors } = await read('hostile-token')
    const content = page.locator('.public-content')
    for (const tag of ['style', 'iframe', 'form', 'input', 'button', 'script']) expect(await content.locator(tag).count(), tag).toBe(0)
    expect(await content.locator('[onerror], [onmouseover]').count()).toBe(0)
    expect(await content.getByText('click me').getAttribute('href')).toBeNull()
    expect(await content.innerText()).toMatch(/before[\s\S]*middle[\s\S]*click me[\s\S]*after/)
    await content.getByText('middle').hover()
    await content.getByText('click me').click()
    expect(await page.evaluate(() => (window as { __hit?: number }).__hit)).toBeUndefined()
    expect(await page.locator('.public-title').isVisible()).toBe(true)
    expect(consoleErrors.filter((e) => /Content Security|Refused/.test(e))).toEqual([])
  })

  it('shows "Untitled", the time of the last change, and formula source and task items as text', async () => {
    publish(
      {
        title: '',
        updated_at: new Date(2026, 2, 5, 21, 7).toISOString(),
        content: '<div data-math-block="" latex="e=mc^2">e=mc^2</div><ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked><span></span></label><div><p>pack</p></div></li></ul>',
      },
      'plain',
    )
    const { page } = await read('plain')
    expect(await page.locator('.public-title').innerText()).toBe('Untitled')
    expect(await page.locator('.public-meta').innerText()).toBe('Mar 5, 2026, 09:07 PM')
    expect(await page.locator('.public-content').innerText()).toContain('e=mc^2')
    expect(await page.locator('.public-content input').count()).toBe(0)
    expect(await page.locator('.public-content li').innerText()).toBe('pack')
  })

  it.each([
    ['with "/" and "%"', 'a/b%c', '/api/public/notes/a%2Fb%25c'],
    ['unknown', 'nobody-has-this', '/api/public/notes/nobody-has-this'],
  ])('a token %s is one encoded path segment and a missing note shows the unavailable view', async (_, token, path) => {
    const { page } = await read(token)
    await page.getByText('This note is not available or has been made private.').waitFor()
    expect(sent(api(), 'GET', path).map((r) => r.status)).toEqual([404])
  })

  it('shows a published token with "/" in it, and the unavailable view once unpublished or unreachable', async () => {
    const note = publish({ content: '<p>hello</p>' }, 'x/y')
    expect(await (await read('x/y')).page.locator('.public-content').innerText()).toBe('hello')

    api().seed((data: { notes: { id: string; is_public: boolean }[] }) => {
      data.notes.find((n) => n.id === note.id)!.is_public = false
    })
    await (await read('x/y')).page.getByText('This note is not available or has been made private.').waitFor()

    api().setFault({ pathPrefix: '/api/public/notes/', down: true })
    await (await read('x/y')).page.locator('.public-unavailable').waitFor()
  })

  it('shows only the spinner while the note is on its way', async () => {
    publish({ content: '<p>slow</p>' }, 'slow')
    const { page } = await suite.open({ path: '/login', shell: null })
    let release!: () => void
    const held = new Promise<void>((resolve) => (release = resolve))
    await page.route('**/api/public/notes/slow', async (route) => {
      await held
      await route.continue()
    })
    await page.goto(`${suite.servers.app}/public/slow`)
    await page.locator('.public-spinner').waitFor()
    expect(await page.locator('.public-title, .public-unavailable').count()).toBe(0)
    release()
    await page.locator('.public-title').waitFor()
    expect(await page.locator('.public-spinner').count()).toBe(0)
  })

  it('narrows its type and spacing in a narrow window and lets tables scroll', async () => {
    publish({ content: `<table><tr>${'<td>cell with some text</td>'.repeat(12)}</tr></table>` }, 'narrow')
    const { page } = await read('narrow', { width: 600, height: 800 })
    const look = await page.evaluate(() => {
      const px = (sel: string, prop: string) => getComputedStyle(document.querySelector(sel)!).getPropertyValue(prop)
      return { title: px('.public-title', 'font-size'), content: px('.public-content', 'font-size'), overflow: px('.public-content table', 'overflow-x'), page: document.documentElement.scrollWidth }
    })
    expect(look).toEqual({ title: '28px', content: '15px', overflow: 'auto', page: 600 })
  })
})
