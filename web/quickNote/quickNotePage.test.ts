import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { removeToken, writeToken } from '@/core/credentials/tokenStorage'
import { DEFAULT_SERVER_ORIGIN } from '@/core/buildConfig'
import PAGE from '../quick-note.html?raw'
import { mountQuickNote, SIGN_IN_TEXT, type QuickNotePage } from './quickNotePage'

interface Sent {
  method: string
  url: string
  headers: Record<string, string>
  body: unknown
}

type Reply = Response | Error | ((path: string) => Response | Error)

let sent: Sent[]
let replies: Record<string, Reply>
let doc: Document
let page: QuickNotePage
let closeSpy: ReturnType<typeof vi.spyOn>

const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status })

function defaultReplies(): Record<string, Reply> {
  return {
    'GET /api/notes/inbox': () => json({ id: 'inbox-1', is_default: true }),
    'GET /api/notes?parent_id=inbox-1': () => json([]),
    'POST /api/notes': () => json({ id: 'note-1', title: 'x' }, 201),
    'PUT /api/notes/note-1': () => new Response(null, { status: 204 }),
  }
}

async function fakeFetch(input: string | URL | Request, init: RequestInit = {}): Promise<Response> {
  const url = String(input)
  const method = init.method ?? 'GET'
  sent.push({
    method,
    url,
    headers: { ...(init.headers as Record<string, string>) },
    body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
  })
  const path = url.slice(new URL(url).origin.length)
  let reply = replies[`${method} ${path}`]
  if (typeof reply === 'function') reply = reply(path)
  if (!reply) return new Response('{}', { status: 404 })
  if (reply instanceof Error) throw reply
  return reply
}

const el = <T extends HTMLElement>(id: string) => doc.getElementById(id) as T
/** "GET inbox", "GET list", "POST", "PUT note-1". */
const shortName = (r: Sent) => {
  const path = new URL(r.url).pathname + new URL(r.url).search
  if (path.endsWith('/inbox')) return 'GET inbox'
  if (path.includes('?parent_id=')) return 'GET list'
  return r.method === 'PUT' ? `PUT ${path.split('/').at(-1)}` : r.method
}
const textArea = () => el<HTMLTextAreaElement>('noteContent')
const saveButton = () => el<HTMLButtonElement>('btnSave')
const errorBox = () => el('errorMsg')

function press(key: string, mods: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods })
  textArea().dispatchEvent(e)
  return e
}

// Lets the page's promise chain run to its end.
async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve()
  await new Promise((r) => setImmediate(r))
}

beforeEach(() => {
  // A save arms the page's close timer; with real timers it would fire into
  // whichever test runs 600 ms later, so it runs only when a test advances it.
  vi.useFakeTimers({ toFake: ['setTimeout'] })
  sent = []
  replies = defaultReplies()
  vi.stubGlobal('fetch', vi.fn(fakeFetch))
  closeSpy = vi.spyOn(window, 'close').mockImplementation(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  localStorage.clear()
  page = mountFresh()
})

// A fresh document per page, so no earlier page's key listeners remain;
// without its stylesheet and script, which the test environment would fetch.
function mountFresh(): QuickNotePage {
  doc = new DOMParser().parseFromString(PAGE.replace(/<link[^>]*>|<script[^>]*><\/script>/g, ''), 'text/html')
  return mountQuickNote(doc)
}

afterEach(async () => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  delete window.webkit
  await removeToken('access_token')
})

describe('quick-note page', () => {
  it('shows the texts of the page', () => {
    expect(doc.documentElement.className).toBe('dark')
    expect(doc.documentElement.lang).toBe('en')
    expect(textArea().placeholder).toBe('Write your note…')
    expect(doc.querySelector('img')!.getAttribute('src')).toBe('/notes_icon.png')
    expect(doc.querySelector('img')!.alt).toBe('Quorin')
    expect(doc.body.textContent).toContain('Ctrl+Enter to save · Esc to close')
    expect(el('savedToast').textContent).toBe('✓ Saved to Inbox')
    expect(errorBox().classList.contains('visible')).toBe(false)
  })

  it('sends nothing for text of only spaces and line ends', async () => {
    textArea().value = '  \n \n\t'
    await page.saveNote()
    press('Enter', { ctrlKey: true })
    press('Enter', { metaKey: true })
    await settle()
    expect(sent).toEqual([])
  })

  it('looks up the Inbox, creates the note, then sends its escaped content', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] })
    vi.setSystemTime(new Date(2026, 2, 5, 9, 7, 30))
    textArea().value = '\n\n  a<b & c\n\nd  \n\n'
    await page.saveNote()

    expect(sent.map((r) => `${r.method} ${r.url}`)).toEqual([
      `GET ${DEFAULT_SERVER_ORIGIN}/api/notes/inbox`,
      `POST ${DEFAULT_SERVER_ORIGIN}/api/notes`,
      `PUT ${DEFAULT_SERVER_ORIGIN}/api/notes/note-1`,
    ])
    expect(sent[1].body).toEqual({ title: 'Quick Note 05/03/2026 09:07', type: 'note', parent_id: 'inbox-1' })
    expect(sent[2].body).toEqual({ content: '<p>a&lt;b &amp; c</p><p></p><p>d</p>' })
    for (const r of sent) expect(r.headers).toEqual({ 'Content-Type': 'application/json' })

    expect(el('savedToast').classList.contains('visible')).toBe(true)
    expect(textArea().value).toBe('')
    expect(closeSpy).not.toHaveBeenCalled()
    vi.advanceTimersByTime(600)
    await settle()
    expect(closeSpy).toHaveBeenCalledOnce()
  })

  it('uses the stored server and the access token, read at each save', async () => {
    localStorage.setItem('server_url', 'http://notes.example:9000')
    await writeToken('access_token', 'tok-1')
    textArea().value = 'one'
    await page.saveNote()
    expect(sent.every((r) => r.url.startsWith('http://notes.example:9000/api/notes'))).toBe(true)
    expect(sent[0].headers.Authorization).toBe('Bearer tok-1')
  })

  it('sends the token only to the server that issued it', async () => {
    localStorage.setItem('server_url', 'http://elsewhere.example')
    localStorage.setItem('token_server', 'http://notes.example:9000')
    await writeToken('access_token', 'tok-1')
    textArea().value = 'one'
    await page.saveNote()
    expect(sent.map((r) => r.url.slice(0, 25))).toEqual(Array(3).fill('http://notes.example:9000'))
  })

  // The retry makes the note once: a create whose answer was lost is looked
  // for (by the first attempt's title), a note already made only gets its content.
  it.each([
    ['the Inbox is refused', { 'GET /api/notes/inbox': json({ error: 'unauthorized' }, 401) }, 'Sign in to save this note', 1, ['GET inbox', 'POST', 'PUT note-1']],
    ['the content is refused for want of a sign-in', { 'PUT /api/notes/note-1': json({}, 401) }, 'Sign in to save this note', 3, ['GET inbox', 'PUT note-1']],
    ['the network fails', { 'GET /api/notes/inbox': new TypeError('Failed to fetch') }, 'Failed to save: Failed to fetch', 1, ['GET inbox', 'POST', 'PUT note-1']],
    ['the create reply is not JSON', { 'POST /api/notes': new Response('<html>', { status: 200 }) }, /^Failed to save: .*JSON/, 2, ['GET inbox', 'GET list', 'POST', 'PUT note-1']],
    ['the create reply has no id', { 'POST /api/notes': json({ title: 'x' }, 201) }, /^Failed to save: .*no note id/, 2, ['GET inbox', 'GET list', 'POST', 'PUT note-1']],
    ['the content is refused', { 'PUT /api/notes/note-1': json({}, 500) }, 'Failed to save: HTTP 500', 3, ['GET inbox', 'PUT note-1']],
  ])('reports a failure when %s and lets the user try again', async (_name, failing, message, requests, retried) => {
    Object.assign(replies, failing)
    textArea().value = 'keep me'
    await page.saveNote()

    expect(sent).toHaveLength(requests)
    expect(errorBox().classList.contains('visible')).toBe(true)
    expect(errorBox().textContent).toMatch(message)
    // Outside the shell there is no main window to lead to.
    expect(el('btnShowMain').hidden).toBe(true)
    expect(textArea().value).toBe('keep me')
    expect(saveButton().disabled).toBe(false)
    expect(saveButton().textContent).toBe('Save')
    expect(el('savedToast').classList.contains('visible')).toBe(false)

    replies = defaultReplies()
    sent = []
    await page.saveNote()
    expect(sent.map(shortName)).toEqual(retried)
    expect(sent.at(-1)!.body).toEqual({ content: '<p>keep me</p>' })
    expect(errorBox().classList.contains('visible')).toBe(false)
  })

  it('finishes the note a lost create answer made instead of making a second one', async () => {
    const firstTitle = 'Quick Note 05/03/2026 09:07'
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] })
    vi.setSystemTime(new Date(2026, 2, 5, 9, 7, 30))
    replies['POST /api/notes'] = new TypeError('Load failed')
    textArea().value = 'said once'
    await page.saveNote()
    expect(sent.map(shortName)).toEqual(['GET inbox', 'POST'])

    // The create did land; the retry, a minute later, finds it under the title it was sent with.
    vi.setSystemTime(new Date(2026, 2, 5, 9, 8, 30))
    replies = defaultReplies()
    replies['GET /api/notes?parent_id=inbox-1'] = json([
      { id: 'older', title: firstTitle, type: 'note', content: '<p>another quick note</p>' },
      { id: 'note-1', title: firstTitle, type: 'note', content: '' },
    ])
    sent = []
    await page.saveNote()
    expect(sent.map(shortName)).toEqual(['GET inbox', 'GET list', 'PUT note-1'])

    // Had it not landed, the new create keeps the first title.
    sent = []
    replies = defaultReplies()
    replies['POST /api/notes'] = new TypeError('Load failed')
    const again = mountFresh()
    textArea().value = 'said twice'
    await again.saveNote()
    replies = defaultReplies()
    vi.setSystemTime(new Date(2026, 2, 5, 9, 9, 30))
    await again.saveNote()
    const posts = sent.filter((r) => r.method === 'POST')
    expect(posts).toHaveLength(2)
    expect(posts[1].body).toEqual(posts[0].body)
  })

  it('creates one note when Ctrl+Enter is pressed twice', async () => {
    let releaseInbox!: () => void
    replies['GET /api/notes/inbox'] = () => json({ id: 'inbox-1' })
    const inboxGate = new Promise<void>((r) => (releaseInbox = r))
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: string, init?: RequestInit) => {
        if (String(input).endsWith('/inbox')) await inboxGate
        return fakeFetch(input, init)
      }),
    )
    textArea().value = 'once'
    const first = press('Enter', { ctrlKey: true })
    press('Enter', { ctrlKey: true })
    expect(first.defaultPrevented).toBe(true)
    expect(page.saving).toBe(true)
    expect(saveButton().disabled).toBe(true)
    expect(saveButton().textContent).toBe('Saving...')
    releaseInbox()
    await settle()
    expect(sent.filter((r) => r.method === 'POST')).toHaveLength(1)
  })

  it('closes on Escape without saving', async () => {
    textArea().value = 'lost'
    const e = press('Escape')
    await settle()
    expect(e.defaultPrevented).toBe(true)
    expect(closeSpy).toHaveBeenCalledOnce()
    expect(sent).toEqual([])
  })
})

describe('quick-note page inside the shell', () => {
  let commands: { cmd: string; args: Record<string, unknown> }[]
  let failing: Set<string>

  // What the shell has kept of the quick note, and a gate that holds its writes.
  let kept: unknown
  let keptGate: Promise<void> | null
  let keepGate: Promise<void> | null

  beforeEach(() => {
    commands = []
    failing = new Set()
    kept = null
    keptGate = null
    keepGate = null
    window.webkit = {
      messageHandlers: {
        quorin: {
          async postMessage(text: string) {
            const msg = JSON.parse(text)
            commands.push(msg)
            if (failing.has(msg.cmd)) throw new Error(`${msg.cmd} refused`)
            if (msg.cmd === 'token.read') return JSON.stringify(null)
            if (msg.cmd === 'quick_note.kept') {
              await keptGate
              return JSON.stringify(kept)
            }
            if (msg.cmd === 'quick_note.keep') await keepGate
            return ''
          },
        },
      },
    }
  })

  /** The commands a page posted about its draft, keeps shown by their text. */
  const draftCommands = () =>
    commands
      .filter((c) => c.cmd.startsWith('quick_note.') && c.cmd !== 'quick_note.kept')
      .map((c) => (c.cmd === 'quick_note.keep' ? `keep ${JSON.stringify(c.args.draft)}` : c.cmd))

  function typeText(value: string): void {
    textArea().value = value
    textArea().dispatchEvent(new Event('input', { bubbles: true }))
  }

  it('keeps the text with the shell as it is typed, one write at a time, the newest last', async () => {
    let release!: () => void
    keepGate = new Promise((r) => (release = r))
    typeText('a')
    await settle()
    typeText('ab')
    typeText('abc')
    await settle()
    expect(draftCommands()).toEqual(['keep {"text":"a"}'])
    release()
    await settle()
    expect(draftCommands()).toEqual(['keep {"text":"a"}', 'keep {"text":"abc"}'])
  })

  it('has the shell keep that a create is out before sending it, and forgets the text once saved', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] })
    vi.setSystemTime(new Date(2026, 2, 5, 9, 7, 30))
    typeText('to the Inbox')
    await settle()
    let release!: () => void
    keepGate = new Promise((r) => (release = r))
    const saving = page.saveNote()
    await settle()
    // Until the shell has it on disk, the create waits.
    expect(sent.map(shortName)).toEqual(['GET inbox'])
    expect(draftCommands().at(-1)).toBe('keep {"text":"to the Inbox","title":"Quick Note 05/03/2026 09:07","creating":true}')
    release()
    await saving
    await settle()
    expect(sent.map(shortName)).toEqual(['GET inbox', 'POST', 'PUT note-1'])
    expect(draftCommands().at(-1)).toBe('quick_note.forget')
  })

  it('Escape and Cancel forget the text before the window closes', async () => {
    typeText('never mind')
    press('Escape')
    await settle()
    el<HTMLButtonElement>('btnCancel').click()
    await settle()
    const order = commands.map((c) => c.cmd).filter((c) => c === 'quick_note.forget' || c === 'window.close')
    expect(order).toEqual(['quick_note.forget', 'window.close', 'quick_note.forget', 'window.close'])
  })

  it.each([
    ['a token that cannot be read', () => failing.add('token.read'), []],
    ['a refused token', () => (replies['GET /api/notes/inbox'] = json({ error: 'Invalid or expired access token' }, 401)), ['GET inbox']],
  ])('says to sign in after %s and leads to the main window', async (_name, refuse, requests) => {
    refuse()
    textArea().value = 'later'
    await page.saveNote()
    expect(sent.map(shortName)).toEqual(requests)
    expect(errorBox().textContent).toBe(SIGN_IN_TEXT)
    expect(el('btnShowMain').hidden).toBe(false)
    expect(textArea().value).toBe('later')
    el<HTMLButtonElement>('btnShowMain').click()
    await settle()
    expect(commands.at(-1)).toEqual({ cmd: 'window.show_main', args: {} })
  })

  it.each([
    ['a kept text is saved', { text: 'from before' }, {}, ['GET inbox', 'POST', 'PUT note-1'], ''],
    ['a kept text whose note was made only gets its content', { text: 'from before', title: 'Quick Note 01/01/2026 10:00', noteId: 'note-1' }, {}, ['GET inbox', 'PUT note-1'], ''],
    ['a kept text that cannot be saved comes forward', { text: 'from before' }, { 'GET /api/notes/inbox': json({}, 401) }, ['GET inbox'], 'from before'],
    ['a kept blank text is left alone', { text: ' \n ' }, {}, [], ''],
    ['something else kept is left alone', { text: 5 }, {}, [], ''],
  ])('at load: %s', async (_name, keptDraft, failing, requests, shown) => {
    kept = keptDraft
    Object.assign(replies, failing)
    sent = []
    commands = []
    page = mountFresh()
    await page.restored
    await settle()
    expect(sent.map(shortName)).toEqual(requests)
    if ((requests as string[]).includes('PUT note-1')) {
      expect(sent.at(-1)!.body).toEqual({ content: '<p>from before</p>' })
      expect(draftCommands().at(-1)).toBe('quick_note.forget')
    }
    expect(textArea().value).toBe(shown)
    expect(commands.some((c) => c.cmd === 'open_quick_note')).toBe(shown !== '')
  })

  it('keys typed before the kept text is back stay after it, and nothing is written over it meanwhile', async () => {
    kept = { text: 'from before', noteId: 'note-1' }
    let release!: () => void
    keptGate = new Promise((r) => (release = r))
    commands = []
    sent.length = 0
    page = mountFresh()
    await settle()
    expect(commands.map((c) => c.cmd)).toContain('window.ready')
    typeText('new')
    await settle()
    expect(draftCommands()).toEqual([])
    release()
    await page.restored
    await settle()
    expect(textArea().value).toBe('from before\nnew')
    expect(draftCommands()).toEqual(['keep {"text":"from before\\nnew","noteId":"note-1"}'])
    // The user is typing: nothing is saved until they say so, and then into the note made before.
    expect(sent).toHaveLength(0)
    await page.saveNote()
    expect(sent.map(shortName)).toEqual(['GET inbox', 'PUT note-1'])
  })

  it('puts its text on disk before it answers a quit request', async () => {
    page = mountFresh()
    await page.restored
    await settle()
    typeText('until next time')
    let release!: () => void
    keepGate = new Promise((r) => (release = r))
    commands = []
    window.__quorinShell!.dispatch('quit-requested', null)
    await settle()
    const ours = (c: { cmd: string; args: Record<string, unknown> }) =>
      c.cmd === 'quick_note.keep' && (c.args.draft as { text: string }).text === 'until next time'
    expect(commands.some(ours)).toBe(true)
    expect(commands.some((c) => c.cmd === 'quit_ready')).toBe(false)
    release()
    await settle()
    expect(commands.findIndex((c) => c.cmd === 'quit_ready')).toBeGreaterThan(commands.findIndex(ours))
  })

  it('tells the shell it takes keys once the text area has the focus', async () => {
    let focusedWhenReady: string | undefined
    const post = window.webkit!.messageHandlers!.quorin!.postMessage
    window.webkit!.messageHandlers!.quorin!.postMessage = async (text: string) => {
      if (JSON.parse(text).cmd === 'window.ready') focusedWhenReady = doc.activeElement?.id
      return post(text)
    }
    page = mountFresh()
    await settle()
    expect(commands.filter((c) => c.cmd !== 'event.listen')).toEqual([
      { cmd: 'quick_note.kept', args: {} },
      { cmd: 'window.ready', args: {} },
    ])
    expect(focusedWhenReady).toBe('noteContent')
  })

  it('asks the shell to sync the main window and to close this one', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    textArea().value = 'hello'
    await page.saveNote()
    await settle()
    expect(commands).toContainEqual({ cmd: 'event.emit', args: { event: 'tray-sync', payload: {} } })
    vi.advanceTimersByTime(600)
    await settle()
    expect(commands.at(-1)).toEqual({ cmd: 'window.close', args: {} })
    expect(closeSpy).not.toHaveBeenCalled()
  })

  it('still counts the save when the event cannot be sent, and closes through the web view when the shell cannot', async () => {
    failing.add('event.emit').add('window.close')
    textArea().value = 'hello'
    await page.saveNote()
    await settle()
    expect(el('savedToast').classList.contains('visible')).toBe(true)
    expect(errorBox().classList.contains('visible')).toBe(false)
    el<HTMLButtonElement>('btnCancel').click()
    await settle()
    expect(closeSpy).toHaveBeenCalledOnce()
  })
})
