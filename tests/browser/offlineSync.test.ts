// The reliability proof of the offline sync: the real stores in Chromium
// against the fixture server, one fault per row. During the fault a scripted
// session creates notes and notebooks (one inside another), edits, pins and
// moves; then the server recovers. Afterwards the server must hold exactly
// the final local state: every note once, every last edit, nothing lost, and
// the local list must equal the server's. The matrix of faults and outcomes
// is printed at the end.
import type { Browser, Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createUser, DEMO_EMAIL, DEMO_PASSWORD } from '../fixture-server/routes/auth.mjs'
import { startFixtureServer } from '../fixture-server/server.mjs'
import { eventually, launchBrowser, openPage, type FixtureServer, type OpenedPage } from './harness'
import { startStaticServer } from './staticServer.mjs'
import { buildStoreDriver } from './storeDriver/build.mjs'
import { call, driverReady, Session, verdict, type DriverState, type NoteRecord, type Verdict } from './storeDriver/drive'

let browser: Browser
let api: FixtureServer
let web: { origin: string; close(): Promise<void> }
let opened: OpenedPage | null = null
const matrix: { fault: string; session: Session; queued: number; verdict: Verdict }[] = []

const BOB = { email: 'bob@quorin.test', password: 'secret12' }

beforeAll(async () => {
  web = await startStaticServer(await buildStoreDriver())
  browser = await launchBrowser()
}, 120_000)

afterAll(async () => {
  printMatrix()
  await browser?.close()
  await web?.close()
})

// A fixture server per test: a late request of the previous test's page
// cannot reach this one's data.
beforeEach(async () => {
  api = await startFixtureServer({ allowedOrigins: [web.origin] })
})

afterEach(async () => {
  const errors = opened?.errors ?? []
  await opened?.context.close()
  opened = null
  api.dropConnections()
  await api.close()
  expect(errors).toEqual([])
})

const demoId = () => api.data.users.find((u: { email: string }) => u.email === DEMO_EMAIL).id
const notesOf = (userId: string) => api.data.notes.filter((n: { user_id: string }) => n.user_id === userId)
const state = (page: Page) => call<DriverState>(page, 'state')

/** A signed-in page with the list loaded, and one note written before the fault. */
async function start(): Promise<Session> {
  opened = await openPage(browser, { app: web.origin, api, close: async () => undefined }, { path: '/' })
  const { page } = opened
  await driverReady(page)
  await call(page, 'login', DEMO_EMAIL, DEMO_PASSWORD)
  await call(page, 'fetchNotes')
  const session = new Session(page)
  const listed = (await state(page)).notes
  const inbox = listed.find((n) => n.title === 'Inbox')!
  session.know('inbox', inbox, null)
  session.know('welcome', listed.find((n) => n.title === 'Welcome to Quorin')!, 'inbox')
  // Written while the server answers, so that its requests are known to the page already.
  await session.create('before', { title: 'Written before the fault', type: 'note', content: '<p>one</p>' })
  await session.edit('before', { content: '<p>two</p>' })
  session.operations = 0
  return session
}

/** What the user does while the fault lasts. `between` runs before the last edit. */
async function script(s: Session, between: () => Promise<void> = async () => undefined): Promise<void> {
  await s.create('projects', { title: 'Projects', type: 'folder' })
  await s.create('plan', { title: 'Plan', type: 'note', content: '<p>draft</p>', parent: 'projects' })
  await s.edit('plan', { title: 'Plan v2', content: '<p>second</p>' })
  await s.edit('before', { content: '<p>edited during the fault</p>' })
  await s.create('archive', { title: 'Archive', type: 'folder', parent: 'projects' })
  await s.create('deep', { title: 'Deep', type: 'note', content: '<p>nested twice</p>', parent: 'archive' })
  await s.create('loose', { title: 'Loose', type: 'note' })
  await s.edit('loose', { is_pinned: true })
  await s.move('welcome', 'projects')
  await between()
  await s.edit('plan', { content: '<p>final</p>' })
}

/** Syncs until nothing is queued and nothing local is left, as the layout's sync button would. */
async function settle(page: Page): Promise<DriverState> {
  for (;;) {
    await api.idle()
    await call(page, 'sync')
    const now = await state(page)
    if (!now.offline && now.queue.length === 0 && !now.notes.some((n) => n.id.startsWith('temp_'))) return now
    await new Promise((r) => setTimeout(r, 200))
  }
}

/** Checks the outcome, records the row and asserts it. */
async function judge(fault: string, session: Session, queued: number, userId = demoId()): Promise<Verdict> {
  const final = await state(session.page)
  const v = verdict(session, notesOf(userId), final)
  matrix.push({ fault, session, queued, verdict: v })
  expect(v).toMatchObject({ duplicated: [], lost: [], unexpected: [], staleEdits: [], localMatchesServer: true, tempIdsLeft: 0, queueLeft: 0 })
  expect(v.onServer).toBe(v.expected)
  // Each note's own cached copy agrees with the server too.
  for (const note of final.notes) {
    const cached = await call<{ title: string; content: string } | null>(session.page, 'cachedNote', note.id)
    if (cached) expect(cached).toEqual({ title: note.title, content: note.content })
  }
  return v
}

describe('offline sync under faults', () => {
  it('server down: the probe finds it again and replays', async () => {
    const s = await start()
    api.setFault({ down: true })
    await script(s)
    const queued = (await state(s.page)).queue.length
    api.clearFaults()
    // The probe's own timer: its first tick comes 10 s after going offline.
    await eventually(async () => {
      const now = await state(s.page)
      return !now.offline && now.queue.length === 0 && now.notes.every((n) => !n.id.startsWith('temp_'))
    }, 250)
    await judge('server down', s, queued)
  })

  it('5xx: every notes request answered 503', async () => {
    const s = await start()
    api.setFault({ pathPrefix: '/api/notes', status: 503 })
    await script(s)
    const queued = (await state(s.page)).queue.length
    api.clearFaults()
    await settle(s.page)
    await judge('5xx (503)', s, queued)
  })

  it('slow beyond the time-out: the server acts after the client gave up', async () => {
    const s = await start()
    // Longer than the client's 15 s: each request is carried out after its time-out.
    api.setFault({ pathPrefix: '/api/notes', delayMs: 16_000 })
    await s.create('projects', { title: 'Projects', type: 'folder' })
    await Promise.all([
      s.create('plan', { title: 'Plan', type: 'note', content: '<p>draft</p>', parent: 'projects' }),
      s.edit('before', { content: '<p>edited during the fault</p>' }),
    ])
    const queued = (await state(s.page)).queue.length
    api.clearFaults()
    await settle(s.page)
    await judge('slow > 15 s (fewer operations)', s, queued)
  }, 300_000)

  it('401 with a refused renewal: the sign-in ends, another account signs in, then the first again', async () => {
    api.seed((data: unknown) => createUser(data, BOB))
    const s = await start()
    api.setFault({ down: true })
    await script(s)
    const queued = (await state(s.page)).queue.length
    api.clearFaults()
    // The account's sessions end on the server (a password changed elsewhere):
    // the next save is answered 401 and the renewal is refused.
    api.seed((data: { sessions: { user_id: string }[] }) => {
      data.sessions = data.sessions.filter((x) => x.user_id !== demoId())
    })
    await s.edit('plan', { content: '<p>saved as the sign-in ended</p>' })
    // Signed out, the page still holds the account's notes with the last edit,
    // and nobody's queue is offered for replay.
    const signedOut = await state(s.page)
    expect(signedOut).toMatchObject({ user: null, queue: [] })
    expect(signedOut.notes.map((n) => n.content)).toContain('<p>saved as the sign-in ended</p>')

    await call(s.page, 'login', BOB.email, BOB.password)
    await call(s.page, 'sync')
    const bob = await state(s.page)
    expect(bob.queue).toEqual([])
    expect(bob.notes.map((n) => n.title)).toEqual(['Inbox'])
    await call(s.page, 'createNote', { title: "Bob's note", type: 'note' })
    await call(s.page, 'logout')

    await call(s.page, 'login', DEMO_EMAIL, DEMO_PASSWORD)
    expect((await state(s.page)).queue).toHaveLength(queued)
    await settle(s.page)
    await judge('401, renewal refused (+ other account)', s, queued)
    const bobId = api.data.users.find((u: { email: string }) => u.email === BOB.email).id
    expect(notesOf(bobId).map((n: NoteRecord) => n.title).sort()).toEqual(["Bob's note", 'Inbox'])
  })

  it('409: another device changed notes first', async () => {
    const s = await start()
    const otherDevice = (name: string, content: string) =>
      api.seed((data: { notes: { id: string; content: string; version: number }[] }) => {
        const note = data.notes.find((n) => n.id === s.ids.get(name))!
        note.content = content
        note.version += 1
      })
    await otherDevice('before', '<p>changed on another device</p>')
    await script(s, () => otherDevice('plan', '<p>plan changed on another device</p>'))
    const queued = (await state(s.page)).queue.length
    await settle(s.page)
    // The user's saves stand; what the other device wrote is kept beside each, as a note of its own.
    expect(s.model.get('before')!.content).toBe('<p>edited during the fault</p>')
    expect(s.model.get('plan')!.content).toBe('<p>final</p>')
    const copies = notesOf(demoId()).filter((n: NoteRecord) => n.title.includes(' (conflicting copy '))
    const parents = new Map([[null, null], [s.ids.get('projects'), 'projects']])
    expect(copies.map((c: NoteRecord) => [c.title.replace(/ \(conflicting copy .*\)$/, ''), c.content, parents.get(c.parent_id)]).sort()).toEqual([
      ['Plan v2', '<p>plan changed on another device</p>', 'projects'],
      ['Written before the fault', '<p>changed on another device</p>', null],
    ])
    for (const copy of copies) s.know(copy.title, copy, parents.get(copy.parent_id) ?? null)
    const v = await judge('409 (another device first)', s, queued)
    expect(v.onServer).toBe(v.expected)
  })

  it('connection dropped mid-request: carried out, the answer cut short', async () => {
    const s = await start()
    api.setFault({ pathPrefix: '/api/notes', cutReply: true })
    await script(s)
    const queued = (await state(s.page)).queue.length
    api.clearFaults()
    await settle(s.page)
    await judge('connection dropped mid-reply', s, queued)
  })

  it('tab reloaded while offline: the page comes back from its caches and goes on', async () => {
    const s = await start()
    api.setFault({ down: true })
    await s.create('projects', { title: 'Projects', type: 'folder' })
    await s.create('plan', { title: 'Plan', type: 'note', content: '<p>draft</p>', parent: 'projects' })
    await s.edit('before', { content: '<p>edited during the fault</p>' })
    await s.page.reload()
    await driverReady(s.page)
    const back = await state(s.page)
    expect(back.notes.map((n) => n.title)).toEqual(expect.arrayContaining(['Projects', 'Plan', 'Written before the fault']))
    expect(back.queue).toHaveLength(3)
    // Later calls still use the ids the page had before the reload.
    await s.create('deep', { title: 'Deep', type: 'note', content: '<p>inside a local notebook</p>', parent: 'projects' })
    await s.edit('plan', { title: 'Plan v2', content: '<p>final</p>' })
    await s.create('loose', { title: 'Loose', type: 'note' })
    const queued = (await state(s.page)).queue.length
    api.clearFaults()
    await call(s.page, 'startOnlineSync')
    await settle(s.page)
    await judge('tab reloaded while offline', s, queued)

    // An address still holding the temporary id reaches the note.
    const oldId = s.ids.get('plan')!
    expect(oldId).toMatch(/^temp_/)
    await s.edit('plan', { content: '<p>after recovery, by the old address</p>' })
    expect(notesOf(demoId()).find((n: NoteRecord) => n.title === 'Plan v2').content).toBe('<p>after recovery, by the old address</p>')
  })
})

describe('changes the server refuses for good', () => {
  it('come back into a note and do not hold up the rest', async () => {
    const s = await start()
    api.setFault({ down: true })
    await s.create('projects', { title: 'Projects', type: 'folder' })
    await s.edit('welcome', { content: '<p>edited offline</p>' })
    await s.create('after', { title: 'Queued behind', type: 'note' })
    api.clearFaults()
    // Deleted on another device meanwhile.
    api.seed((data: { notes: { id: string; deleted_at: string | null }[] }) => {
      data.notes.find((n) => n.id === s.ids.get('welcome'))!.deleted_at = new Date().toISOString()
    })
    const final = await settle(s.page)
    // Trashed there: restored with the text typed here.
    const welcome = notesOf(demoId()).find((n: NoteRecord & { deleted_at?: string | null }) => n.id === s.ids.get('welcome'))
    expect(welcome).toMatchObject({ deleted_at: null, content: '<p>edited offline</p>' })
    expect(final.refused).toEqual([])
    expect(final.notes.map((n) => n.title)).toEqual(expect.arrayContaining(['Projects', 'Queued behind', 'Welcome to Quorin']))
  })
})

function printMatrix(): void {
  if (matrix.length === 0) return
  const yes = (ok: boolean) => (ok ? 'yes' : 'NO')
  const rows = matrix.map(({ fault, session, queued, verdict: v }) => [
    fault,
    String(session.operations),
    String(queued),
    String(session.movesRefused),
    `${v.onServer}/${v.expected}`,
    String(v.duplicated.length),
    String(v.lost.length),
    yes(v.staleEdits.length === 0),
    yes(v.localMatchesServer),
    String(v.queueLeft + v.tempIdsLeft),
  ])
  const head = ['fault', 'operations', 'queued', 'moves refused', 'notes on server', 'duplicated', 'lost', 'last edits kept', 'local = server', 'left over']
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)))
  const line = (cells: string[]) => `| ${cells.map((c, i) => c.padEnd(widths[i])).join(' | ')} |`
  console.log(
    ['Offline sync: faults x outcomes', line(head), line(widths.map((w) => '-'.repeat(w))), ...rows.map(line)].join('\n'),
  )
}
