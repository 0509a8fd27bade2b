import { describe, expect, it, vi } from 'vitest'
import { httpError, networkError, serverNote } from './testing/fakeNotesApi'
import { freshStoresEachTest, seedStorage, stored, storedKeys, storedList, storedNote, storedQueue, storesOver } from './testing/storeSetup'

const noteB = serverNote({ id: 'b', title: 'B', version: 2 })
const noteD = serverNote({ id: 'd', title: 'D', version: 5 })

freshStoresEachTest()

/** Stores with [create A, update B, create C] queued while the server was down. */
async function queuedABC() {
  const setup = storesOver([noteB, noteD])
  const { notes, server } = setup
  await notes.fetchNotes()
  server.down()
  const a = await notes.createNote({ title: 'A', type: 'note' })
  await notes.updateNote('b', { title: 'B offline' })
  const c = await notes.createNote({ title: 'C', type: 'note', content: '<p>c</p>' })
  server.heal()
  server.calls.length = 0
  return { ...setup, a, c }
}

/** The requests that change something: a replay may also look the list up first. */
const writes = (sent: string[]) => sent.filter((s) => !s.startsWith('GET'))

const posts = (calls: { method: string; path: string; body?: unknown }[]) =>
  calls.filter((c) => c.method === 'POST').map((c) => (c.body as { title: string }).title)

describe('the replay', () => {
  it('makes no request and changes nothing with an empty queue', async () => {
    const { notes, server } = storesOver()
    notes.offline = true
    await notes.syncOfflineMutations()
    expect(server.calls).toEqual([])
    expect(notes.offline).toBe(true)
  })

  it('sends creates first, then updates, and empties the queue', async () => {
    const { notes, server, a, c } = await queuedABC()
    await notes.syncOfflineMutations()
    expect(writes(server.sent())).toEqual(['POST /api/notes', 'POST /api/notes', 'PUT /api/notes/b'])
    expect(server.calls.find((c) => c.method === 'POST')!.body).toEqual({ title: 'A', content: '', parent_id: null, type: 'note', icon: null })
    expect(server.calls.find((c) => c.method === 'PUT')!.body).toEqual({ title: 'B offline', content: '', icon: null, cover_image: null, is_pinned: false, sort_order: 0, version: 2 })
    expect(storedQueue()).toEqual([])
    expect(notes.offline).toBe(false)
    expect(notes.notes.map((n) => n.title)).toEqual(['B offline', 'D', 'A', 'C'])
    expect(notes.notes.some((n) => n.id === a.id || n.id === c.id)).toBe(false)
    expect(storedList()!.map((n) => n.title)).toEqual(['B offline', 'D', 'A', 'C'])
  })

  it('stops the creates at a failed one, still sends the updates, and starts with it next time', async () => {
    const { notes, server, a, c } = await queuedABC()
    server.fail('POST /api/notes', () => httpError(503), 1)
    await notes.syncOfflineMutations()
    expect(writes(server.sent())).toEqual(['POST /api/notes', 'PUT /api/notes/b'])
    expect(storedQueue()).toEqual([
      { action: 'create', noteId: a.id },
      { action: 'create', noteId: c.id },
    ])
    expect(notes.offline).toBe(true)
    server.calls.length = 0
    await notes.syncOfflineMutations()
    expect(posts(server.calls)).toEqual(['A', 'C'])
  })

  it('sends an update over the version it was built on: a text saved meanwhile elsewhere is kept beside it, and the rest goes on', async () => {
    const { notes, server } = storesOver([noteB, noteD])
    await notes.fetchNotes()
    server.down()
    await notes.updateNote('b', { content: '<p>mine</p>' })
    await notes.updateNote('d', { title: 'D2' })
    server.heal()
    server.notes.set('b', { ...server.notes.get('b')!, content: '<p>theirs</p>', version: 3 })
    server.calls.length = 0
    await notes.syncOfflineMutations()
    expect(server.sent()).toEqual(['PUT /api/notes/b', 'GET /api/notes/b', 'POST /api/notes', 'PUT /api/notes/b', 'PUT /api/notes/d'])
    expect(server.calls.filter((c) => c.method === 'PUT').map((c) => (c.body as { version: number }).version)).toEqual([2, 3, 5])
    expect(server.notes.get('b')!.content).toBe('<p>mine</p>')
    const copy = server.calls.find((c) => c.method === 'POST')!.body
    expect(copy).toMatchObject({ title: expect.stringContaining('B (conflicting copy '), content: '<p>theirs</p>' })
    expect(notes.conflictCopies).toEqual([expect.objectContaining({ noteId: 'b' })])
    expect(storedQueue()).toEqual([])
  })

  it.each([
    ['stops the updates at a 500 and keeps the rest', 500, ['PUT /api/notes/b'], ['b', 'd']],
  ])('%s', async (_, status, sent, left) => {
    const { notes, server } = storesOver([noteB, noteD])
    await notes.fetchNotes()
    server.down()
    await notes.updateNote('b', { title: 'B2' })
    await notes.updateNote('d', { title: 'D2' })
    server.heal()
    server.calls.length = 0
    server.fail('PUT /api/notes/b', () => httpError(status))
    await notes.syncOfflineMutations()
    expect(server.sent()).toEqual(sent)
    expect(storedQueue().map((e) => e.noteId)).toEqual(left)
  })

  it('puts the server note in place of the local one everywhere, and the old id still reaches it', async () => {
    const { notes, server } = storesOver()
    server.down()
    const local = await notes.createNote({ title: 'Draft', type: 'note' })
    await notes.fetchNote(local.id)
    server.heal()
    await notes.syncOfflineMutations()
    const created = notes.currentNote!
    expect(created.id).not.toBe(local.id)
    expect(notes.notes).toEqual([created])
    expect(storedNote(local.id)).toBeNull()
    expect(storedNote(created.id)).toEqual(created)
    expect(storedQueue()).toEqual([])

    // A note page still showing the temporary id.
    await notes.fetchNote(local.id)
    expect(notes.currentNote!.id).toBe(created.id)
    const saved = await notes.updateNote(local.id, { title: 'Draft, later' })
    expect(saved).toMatchObject({ id: created.id, title: 'Draft, later' })
    expect(server.sent().at(-1)).toBe(`PUT /api/notes/${created.id}`)
    expect(notes.hasPendingMutation(local.id)).toBe(false)
    expect(notes.getCachedNoteData(local.id)).toEqual({ title: 'Draft, later', content: '' })
    expect(notes.notes).toHaveLength(1)
  })

  it('drops an entry whose note has no local copy left, without a request', async () => {
    const { notes, server } = storesOver()
    seedStorage('quorin_offline_mutations', [{ action: 'update', noteId: 'gone' }])
    await notes.syncOfflineMutations()
    expect(server.calls).toEqual([])
    expect(storedQueue()).toEqual([])
  })

  it('creates a note made inside an offline notebook under the notebook server id', async () => {
    const { notes, server } = storesOver()
    server.down()
    const folder = await notes.createNote({ title: 'Trip', type: 'folder' })
    const inner = await notes.createNote({ title: 'Packing', type: 'note', parent_id: folder.id })
    const deeper = await notes.createNote({ title: 'Days', type: 'folder', parent_id: folder.id })
    const deepest = await notes.createNote({ title: 'Day 1', type: 'note', parent_id: deeper.id })
    await notes.fetchNote(inner.id)
    server.heal()
    await notes.syncOfflineMutations()
    const trip = [...server.notes.values()].find((n) => n.title === 'Trip')!
    const days = [...server.notes.values()].find((n) => n.title === 'Days')!
    expect([...server.notes.values()].map((n) => [n.title, n.parent_id])).toEqual([
      ['Trip', null],
      ['Packing', trip.id],
      ['Days', trip.id],
      ['Day 1', days.id],
    ])
    expect(notes.notes.map((n) => n.parent_id)).toEqual([null, trip.id, trip.id, days.id])
    expect(notes.currentNote).toMatchObject({ title: 'Packing', parent_id: trip.id })
    expect(deepest.parent_id).toBe(deeper.id)
  })

  it('sends what a local note holds beyond its create (a pin) right after it', async () => {
    const { notes, server } = storesOver()
    server.down()
    const local = await notes.createNote({ title: 'Pinned', type: 'note' })
    await notes.updateNote(local.id, { is_pinned: true })
    server.heal()
    server.calls.length = 0
    await notes.syncOfflineMutations()
    const [made] = server.notes.values()
    expect(writes(server.sent())).toEqual(['POST /api/notes', `PUT /api/notes/${made.id}`])
    expect(made).toMatchObject({ title: 'Pinned', is_pinned: true })
    expect(notes.notes[0]).toMatchObject({ is_pinned: true })
    expect(storedQueue()).toEqual([])
  })
})

const titled = (server: ReturnType<typeof storesOver>['server'], title: string) => [...server.notes.values()].filter((n) => n.title === title)

describe('changes the server refuses for good', () => {
  const inbox = serverNote({ id: 'inbox', title: 'Inbox', type: 'folder', is_default: true })
  const aside = () => stored<{ noteId: string; status: number | null; recovered?: { noteId: string; how: string } | null }[]>('quorin_refused_changes') ?? []

  it('come back into a note the user sees, and do not block the entries behind them', async () => {
    const { notes, server } = storesOver([noteB, noteD, inbox])
    await notes.fetchNotes()
    server.down()
    const orphan = await notes.createNote({ title: 'In a deleted notebook', type: 'note', parent_id: 'gone-folder', content: '<p>o</p>' })
    const fine = await notes.createNote({ title: 'Fine', type: 'note' })
    await notes.updateNote('b', { title: 'B edited', content: '<p>mine</p>' })
    await notes.updateNote('d', { title: 'D edited' })
    server.heal()
    server.calls.length = 0
    server.notes.delete('b') // deleted for good on another device
    await notes.syncOfflineMutations()

    expect(server.notes.get('d')!.title).toBe('D edited')
    expect(storedQueue()).toEqual([])
    expect(titled(server, 'In a deleted notebook (recovered)')).toEqual([expect.objectContaining({ content: '<p>o</p>', parent_id: 'inbox' })])
    expect(titled(server, 'B edited (recovered)')).toEqual([expect.objectContaining({ content: '<p>mine</p>', parent_id: 'inbox' })])
    expect(aside().map((r) => [r.noteId, r.status, r.recovered?.how])).toEqual([
      [orphan.id, 400, 'copy'],
      ['b', 404, 'copy'],
    ])
    expect(notes.recoveredChanges.map((r) => [r.title, r.recoveredTitle, r.how])).toEqual([
      ['In a deleted notebook', 'In a deleted notebook (recovered)', 'copy'],
      ['B edited', 'B edited (recovered)', 'copy'],
    ])
    // The notes that no longer exist are gone from the list; their texts are in the copies.
    const listed = notes.notes.map((n) => n.title)
    expect(listed).toEqual(expect.arrayContaining(['B edited (recovered)', 'In a deleted notebook (recovered)', 'D edited', 'Fine']))
    expect(notes.notes.some((n) => n.id === 'b' || n.id === orphan.id)).toBe(false)
    expect(notes.refusedChanges).toEqual([])
    expect(fine.id).toMatch(/^temp_/)
  })

  it.each([
    // status of the refused save, whether the note is still in the trash, what comes back, whether the note stays listed
    ['a note in the trash is restored with the text on top', 404, true, 'restored', true],
    ['a note gone for good comes back as a copy', 404, false, 'copy', false],
    ['a save refused outright comes back as a copy, the note stays', 403, true, 'copy', true],
    ['a save refused as invalid comes back as a copy, the note stays', 400, true, 'copy', true],
  ])('%s', async (_name, status, inTrash, how, listed) => {
    const { notes, server } = storesOver([noteB, inbox])
    await notes.fetchNotes()
    if (!inTrash) server.fail('PATCH /api/notes/b/restore', () => httpError(404, 'Note not found'))
    // Refused for the page's save and for the replay's.
    server.fail('PUT /api/notes/b', () => httpError(status), 2)
    await notes.updateNote('b', { content: '<p>typed here</p>' })
    await notes.syncOfflineMutations()

    const recovered = notes.recoveredChanges
    expect(recovered).toHaveLength(1)
    expect(recovered[0].how).toBe(how)
    const holder = server.notes.get(recovered[0].recoveredId)!
    expect(holder.content).toBe('<p>typed here</p>')
    if (how === 'restored') {
      expect(holder.id).toBe('b')
      expect(server.sent().filter((c) => c.startsWith('POST'))).toEqual([])
    } else {
      expect(holder).toMatchObject({ title: 'B (recovered)', parent_id: 'inbox' })
    }
    expect(notes.notes.find((n) => n.id === holder.id)?.content).toBe('<p>typed here</p>')
    expect(notes.notes.some((n) => n.id === 'b')).toBe(listed)
    expect(storedQueue()).toEqual([])
    // Said once: a later replay brings nothing back again.
    server.calls.length = 0
    await notes.syncOfflineMutations()
    expect(server.sent()).toEqual([])
  })

  it('make one copy per note: a copy whose answer was lost is found again, and a later refused change goes into it', async () => {
    const { notes, server } = storesOver([noteB, inbox])
    await notes.fetchNotes()
    await notes.fetchNote('b')
    server.notes.delete('b')
    const realPost = server.api.post
    server.api.post = async (path, body) => {
      await realPost(path, body)
      throw networkError()
    }
    await notes.updateNote('b', { content: '<p>first</p>' })
    await notes.syncOfflineMutations()
    expect(notes.recoveredChanges).toEqual([])
    server.api.post = realPost
    await notes.syncOfflineMutations()
    expect(titled(server, 'B (recovered)')).toHaveLength(1)
    expect(notes.recoveredChanges).toHaveLength(1)

    // The page still showed the deleted note, and the user typed on.
    await notes.updateNote('b', { content: '<p>second</p>' })
    await notes.syncOfflineMutations()
    const copies = titled(server, 'B (recovered)')
    expect(copies).toEqual([expect.objectContaining({ content: '<p>second</p>' })])
    expect(notes.recoveredChanges).toHaveLength(1)
  })

  it('whose copy is refused as well stay kept aside, and are not sent again', async () => {
    const { notes, server } = storesOver([noteB, inbox])
    await notes.fetchNotes()
    server.notes.delete('b')
    server.fail('POST /api/notes', () => httpError(413, 'Too large'))
    await notes.updateNote('b', { content: '<p>huge</p>' })
    await notes.syncOfflineMutations()
    expect(aside()).toEqual([expect.objectContaining({ noteId: 'b', unrecoverable: true })])
    server.calls.length = 0
    await notes.syncOfflineMutations()
    expect(server.sent()).toEqual([])
  })

  it('left aside by an earlier run are brought back at the next replay', async () => {
    const { notes, server } = storesOver([inbox])
    seedStorage('quorin_refused_changes', [
      { action: 'update', noteId: 'gone', status: 404, error: 'Note not found', at: '2026-01-01T00:00:00.000Z', note: serverNote({ id: 'gone', title: 'Old', content: '<p>kept</p>' }) },
    ])
    await notes.syncOfflineMutations()
    expect(titled(server, 'Old (recovered)')).toEqual([expect.objectContaining({ content: '<p>kept</p>' })])
  })

  it('include the notes inside a notebook that was refused, without sending them', async () => {
    const { notes, server } = storesOver([inbox])
    server.down()
    const folder = await notes.createNote({ title: 'Bad', type: 'folder' })
    const inner = await notes.createNote({ title: 'Inner', type: 'note', parent_id: folder.id, content: '<p>in</p>' })
    server.heal()
    server.fail('POST /api/notes', () => httpError(422, 'Invalid'), 1)
    server.calls.length = 0
    await notes.syncOfflineMutations()
    expect(aside().map((r) => [r.noteId, r.status])).toEqual([
      [folder.id, 422],
      [inner.id, null],
    ])
    expect(titled(server, 'Inner (recovered)')).toEqual([expect.objectContaining({ content: '<p>in</p>', parent_id: 'inbox' })])
  })
})

describe('a create answer that is not a note', () => {
  it.each([
    ['a version 0', { version: 0 }],
    ['an id that is a number', { id: 42 }],
    ['a title of megabytes', { title: 'x'.repeat(5_000_000) }],
    ['no content', { content: null }],
  ])('(%s) is not taken: the note stays local and queued, and the replay makes it', async (_name, fields) => {
    const { notes, server } = storesOver()
    const realPost = server.api.post
    server.api.post = async () => ({ ...serverNote({ id: 'made-up', title: 'Mine', content: '<p>m</p>', version: 1 }), ...fields }) as never
    const local = await notes.createNote({ title: 'Mine', type: 'note', content: '<p>m</p>' })
    server.api.post = realPost
    expect(local.id).toMatch(/^temp_/)
    expect(storedQueue()).toEqual([{ action: 'create', noteId: local.id }])
    await notes.syncOfflineMutations()
    expect(titled(server, 'Mine')).toEqual([expect.objectContaining({ content: '<p>m</p>' })])
    expect(notes.notes.map((n) => n.title)).toEqual(['Mine'])
    expect(notes.notes[0].id).not.toBe('made-up')
  })
})

describe('a create whose answer was lost', () => {
  it('is found on the server instead of being made twice, and later edits follow it', async () => {
    const { notes, server } = storesOver([noteB])
    await notes.fetchNotes()
    // The server makes the note, then the connection drops before the answer.
    const realPost = server.api.post
    server.api.post = async (path, body) => {
      await realPost(path, body)
      throw networkError()
    }
    const local = await notes.createNote({ title: 'Lost answer', type: 'note' })
    server.api.post = realPost
    server.down()
    await notes.updateNote(local.id, { content: '<p>more</p>' })
    server.heal()
    await notes.syncOfflineMutations()

    const titled = [...server.notes.values()].filter((n) => n.title === 'Lost answer')
    expect(titled).toHaveLength(1)
    expect(titled[0].content).toBe('<p>more</p>')
    expect(notes.notes.map((n) => n.id)).toEqual(['b', titled[0].id])
    expect(storedKeys('quorin_unconfirmed_create_')).toEqual([])
  })

  it('is looked up once per replay, and only when some answer was lost', async () => {
    const { notes, server } = storesOver()
    server.fail('POST /api/notes', () => httpError(401), 1)
    await notes.createNote({ title: 'Refused sign-in', type: 'note' })
    server.fail('POST /api/notes', networkError, 2)
    await notes.createNote({ title: 'Lost 1', type: 'note' })
    await notes.createNote({ title: 'Lost 2', type: 'note' })
    server.calls.length = 0
    await notes.syncOfflineMutations()
    expect(server.sent()).toEqual(['POST /api/notes', 'GET /api/notes?all=true', 'POST /api/notes', 'POST /api/notes'])
  })

  it('is sent again when the server never made it, and an older identical note is not taken for it', async () => {
    const { notes, server } = storesOver([serverNote({ id: 'old', title: 'Same' })])
    await notes.fetchNotes()
    server.fail('POST /api/notes', () => httpError(0, 'Request timed out'), 1)
    await notes.createNote({ title: 'Same', type: 'note' })
    await notes.syncOfflineMutations()
    expect([...server.notes.values()].filter((n) => n.title === 'Same')).toHaveLength(2)
    expect(server.sent().slice(-2)).toEqual(['GET /api/notes?all=true', 'POST /api/notes'])
  })
})

describe('replays and saves at the same time', () => {
  it('a replay asked for while one runs joins it: every entry is sent once', async () => {
    const { notes, server } = await queuedABC()
    const release = server.hold('POST /api/notes')
    const first = notes.syncOfflineMutations()
    const second = notes.syncOfflineMutations()
    release()
    await Promise.all([first, second])
    expect(posts(server.calls)).toEqual(['A', 'C'])
    expect(server.notes.size).toBe(4)
  })

  it('a save made while its note is being replayed goes out after it, and wins on the server and locally', async () => {
    const { notes, server } = storesOver([noteB])
    await notes.fetchNote('b')
    server.down()
    await notes.updateNote('b', { title: 'older' })
    server.heal()
    const release = server.hold('PUT /api/notes/b')
    const replay = notes.syncOfflineMutations()
    const save = notes.updateNote('b', { title: 'newer' })
    release()
    await Promise.all([replay, save])
    expect(server.calls.filter((c) => c.method === 'PUT').map((c) => (c.body as { title: string }).title)).toEqual(['older', 'newer'])
    expect(server.notes.get('b')!.title).toBe('newer')
    expect(notes.currentNote!.title).toBe('newer')
    expect(storedNote('b')!.title).toBe('newer')
    expect(storedQueue()).toEqual([])
  })

  it('a save of a local note while its create is out waits for it and reaches the created note', async () => {
    const { notes, server } = storesOver()
    server.down()
    const local = await notes.createNote({ title: 'v1', type: 'note' })
    server.heal()
    const release = server.hold('POST /api/notes')
    const replay = notes.syncOfflineMutations()
    const save = notes.updateNote(local.id, { title: 'v2' })
    release()
    await Promise.all([replay, save])
    const [made] = server.notes.values()
    expect(server.notes.size).toBe(1)
    expect(made.title).toBe('v2')
    expect(notes.notes).toMatchObject([{ id: made.id, title: 'v2' }])
  })

  it('an entry queued during the replay survives it, even for a note whose entry it has just sent', async () => {
    const { notes, server } = storesOver([noteB, noteD])
    await notes.fetchNotes()
    server.down()
    await notes.updateNote('b', { title: 'B1' })
    await notes.updateNote('d', { title: 'D1' })
    server.heal()
    server.calls.length = 0
    const release = server.hold('PUT /api/notes/d')
    const replay = notes.syncOfflineMutations()
    await vi.waitFor(() => expect(server.sent()).toContain('PUT /api/notes/d'))
    // b has been sent; a new save of b fails now.
    server.fail('PUT /api/notes/b', networkError, 1)
    await notes.updateNote('b', { title: 'B2' })
    release()
    await replay
    expect(storedQueue()).toEqual([{ action: 'update', noteId: 'b' }])
    expect(storedNote('b')!.title).toBe('B2')
    expect(server.notes.get('d')!.title).toBe('D1')
  })

  it('a list fetch that meets the replay ends with every note once, the created ones included', async () => {
    const { notes, server } = await queuedABC()
    const release = server.hold('GET /api/notes?all=true')
    const fetching = notes.fetchNotes()
    await notes.syncOfflineMutations()
    release()
    await fetching
    expect(notes.notes.map((n) => n.title).sort()).toEqual(['A', 'B offline', 'C', 'D'])
  })
})
