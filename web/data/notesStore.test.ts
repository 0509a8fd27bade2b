import { describe, expect, it, vi } from 'vitest'
import { textDigest } from './noteBase'
import { getNotesStore } from './notesStore'
import { httpError, networkError, serverNote } from './testing/fakeNotesApi'
import { freshStoresEachTest, limitedStorage, onLocalStorage, seedStorage, stored, storedList, storedNote, storedQueue, storesOver } from './testing/storeSetup'

const folder = serverNote({ id: 'f1', type: 'folder', title: 'Projects', version: 2 })
const plan = serverNote({ id: 'n1', title: 'Plan', content: '<p>a</p>', parent_id: 'f1', version: 3 })
const loose = serverNote({ id: 'n2', title: 'Loose' })

freshStoresEachTest()

const digests = (t: { title: string; content: string }) => ({ title: textDigest(t.title), content: textDigest(t.content) })

describe('the note list', () => {
  it('starts empty, shows the spinner until the first reply, then caches the list', async () => {
    const { notes } = storesOver([folder, plan])
    expect(notes.notes).toEqual([])
    const fetching = notes.fetchNotes()
    expect(notes.listLoading).toBe(true)
    await fetching
    expect(notes.listLoading).toBe(false)
    expect(notes.notes.map((n) => n.id)).toEqual(['f1', 'n1'])
    expect(storedList()!.map((n) => n.id)).toEqual(['f1', 'n1'])
  })

  it('lets the page that asked for an empty list ahead take that fetch, done or not, once', async () => {
    const { notes, server } = storesOver([folder, plan])
    notes.prefetchNotes()
    await notes.fetchNotes()
    expect(server.sent()).toEqual(['GET /api/notes?all=true'])
    await notes.fetchNotes()
    expect(server.sent()).toHaveLength(2)
    // With a list to show, nothing is fetched ahead.
    notes.prefetchNotes()
    expect(server.sent()).toHaveLength(2)
    notes.notes = []
    const release = server.hold('GET /api/notes*')
    notes.prefetchNotes()
    const joined = notes.fetchNotes()
    release()
    await joined
    expect(server.sent()).toHaveLength(3)
    expect(notes.notes.map((n) => n.id)).toEqual(['f1', 'n1'])
  })

  it('asks for every note, with a notebook and a search when given', async () => {
    const { notes, server } = storesOver()
    await notes.fetchNotes()
    await notes.fetchNotes('f1', 'plan b')
    expect(server.sent()).toEqual(['GET /api/notes?all=true', 'GET /api/notes?all=true&parent_id=f1&search=plan+b'])
  })

  it.each([
    ['keeps a non-empty list', true, ['n2']],
    ['loads the cached list into an empty one', false, ['f1', 'n1']],
  ])('on failure %s, goes offline and starts the probe', async (_, filled, shown) => {
    seedStorage('quorin_cached_notes', [folder, plan])
    const { notes, server } = storesOver()
    notes.notes = filled ? [loose] : []
    server.down()
    const probe = vi.fn(async () => new Response(null, { status: 503 }))
    vi.stubGlobal('fetch', probe)
    vi.useFakeTimers()
    await notes.fetchNotes()
    expect(notes.notes.map((n) => n.id)).toEqual(shown)
    expect(notes.offline).toBe(true)
    expect(notes.listLoading).toBe(false)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(probe).toHaveBeenCalledWith('http://api.test/api/health', expect.objectContaining({ method: 'GET' }))
  })

  it('keeps notes the reply lacks only while they hold unsent changes; a listed one shows the server copy', async () => {
    const { notes, server } = storesOver([folder, plan])
    await notes.fetchNotes()
    server.down()
    const local = await notes.createNote({ title: 'Offline', type: 'note' })
    await notes.updateNote('n1', { title: 'Plan (offline edit)' })
    server.heal()
    server.notes.delete('f1')
    await notes.fetchNotes()
    expect(notes.notes.map((n) => [n.id, n.title])).toEqual([
      ['n1', 'Plan'],
      [local.id, 'Offline'],
    ])
    expect(storedNote('n1')!.title).toBe('Plan (offline edit)')
    expect(notes.offline).toBe(false)
  })

  it('keeps the notes it holds when an answer brings them unchanged, and takes a changed one', async () => {
    const { notes, server } = storesOver([folder, plan, loose])
    await notes.fetchNotes()
    const list = notes.notes
    const [heldFolder, heldPlan] = list
    await notes.fetchNotes()
    expect(notes.notes).toBe(list)
    server.notes.set('n2', { ...loose, title: 'Renamed', version: 2 })
    await notes.fetchNotes()
    expect(notes.notes.map((n) => n.title)).toEqual(['Projects', 'Plan', 'Renamed'])
    expect(notes.notes[0]).toBe(heldFolder)
    expect(notes.notes[1]).toBe(heldPlan)
    expect(storedList()!.map((n) => n.title)).toEqual(['Projects', 'Plan', 'Renamed'])
  })

  it('does not lose a note created, nor bring back one deleted, while a list request was out', async () => {
    const { notes, server } = storesOver([folder, plan, loose])
    await notes.fetchNotes()
    const release = server.hold('GET /api/notes?all=true')
    const fetching = notes.fetchNotes()
    const created = await notes.createNote({ title: 'New', type: 'note' })
    await notes.deleteNote('n2')
    release()
    await fetching
    expect(notes.notes.map((n) => n.id)).toEqual(['f1', 'n1', created.id])
  })
})

describe('bad input', () => {
  it.each([
    ['text that is not JSON', '{"id":'],
    ['an object instead of a list', '{"id":"n1"}'],
    ['a number', '42'],
  ])('a cached list that is %s starts clean', (_, text) => {
    seedStorage('quorin_cached_notes', text)
    seedStorage('quorin_offline_mutations', text)
    const { notes } = storesOver()
    expect(notes.notes).toEqual([])
    expect(notes.hasPendingMutation('n1')).toBe(false)
  })

  it('keeps the valid entries of a foreign list and gives wrong fields their empty values', async () => {
    const foreign = [
      { id: 'ok', title: 'Kept', version: 4, extra: { x: 1 } },
      { title: 'no id' },
      null,
      'text',
      { id: 'odd', title: 7, content: null, type: 'folder', is_pinned: 'yes', version: '3', parent_id: 5 },
      { id: 'ok', title: 'Second copy' },
    ]
    seedStorage('quorin_cached_notes', foreign)
    const { notes, server } = storesOver()
    expect(notes.notes.map((n) => n.id)).toEqual(['ok', 'odd'])
    expect(notes.notes[0]).toMatchObject({ title: 'Kept', version: 4, extra: { x: 1 }, content: '', type: 'note' })
    expect(notes.notes[1]).toMatchObject({ title: '', content: '', type: 'folder', is_pinned: false, version: 0, parent_id: null })

    // The same from the server: no throw, the valid part shown.
    server.notes.clear()
    server.api.get = (async () => foreign) as never
    await notes.fetchNotes()
    expect(notes.notes.map((n) => n.id)).toEqual(['ok', 'odd'])
    expect(notes.offline).toBe(false)
  })

  it('treats a list reply that is not a list as a failed fetch', async () => {
    seedStorage('quorin_cached_notes', [plan])
    const { notes, server } = storesOver()
    server.api.get = (async () => ({ error: 'no' })) as never
    await notes.fetchNotes()
    expect(notes.notes.map((n) => n.id)).toEqual(['n1'])
    expect(notes.offline).toBe(true)
  })

  it('works on, keeping nothing, with storage that refuses every write', async () => {
    onLocalStorage(limitedStorage(0))
    const { notes, server } = storesOver([plan])
    await notes.fetchNotes()
    expect(notes.notes).toHaveLength(1)
    server.down()
    expect(await notes.createNote({ title: 'Kept in memory', type: 'note' })).toMatchObject({ title: 'Kept in memory' })
    expect(notes.notes).toHaveLength(2)
    expect(localStorage.length).toBe(0)
  })
})

describe('fetchNote', () => {
  it('opens the server copy and caches it', async () => {
    const { notes } = storesOver([plan])
    const opening = notes.fetchNote('n1')
    expect(notes.loading).toBe(true)
    await opening
    expect(notes.currentNote).toMatchObject({ id: 'n1', title: 'Plan', tags: [] })
    expect(storedNote('n1')!.title).toBe('Plan')
    expect(notes.loading).toBe(false)
  })

  it.each([
    ['its cached copy', true, true, 'cached'],
    ['its list entry', false, true, 'listed'],
    ['nothing', false, false, null],
  ])('falls back to %s when the request fails', async (_, cached, listed, title) => {
    if (cached) seedStorage('quorin_cached_note_n1', { ...plan, title: 'cached' })
    const { notes, server } = storesOver()
    if (listed) notes.notes = [{ ...plan, title: 'listed' }]
    server.down()
    await notes.fetchNote('n1')
    expect(notes.currentNote?.title ?? null).toBe(title)
    expect(notes.offline).toBe(true)
  })

  it.each([
    ['content null', { content: null }],
    ['content not text', { content: 42 }],
    ['another note', { id: 'n9' }],
    ['no version', { version: undefined }],
  ])('an answer with %s is a failure: the cached copy stays, the page is told, saves keep their version', async (_, broken) => {
    const { notes, server } = storesOver([plan])
    await notes.fetchNote('n1')
    server.notes.set('n1', { ...plan, content: '<p>theirs</p>', version: 5, ...broken } as never)
    await notes.fetchNote('n1')
    expect(notes.currentNote).toMatchObject({ id: 'n1', content: '<p>a</p>', version: 3 })
    expect(storedNote('n1')).toMatchObject({ content: '<p>a</p>', version: 3 })
    expect(notes.unreadableNote).toBe('n1')
    expect(notes.offline).toBe(false)
    server.notes.set('n1', { ...plan, content: '<p>theirs</p>', version: 5 })
    await notes.updateNote('n1', { content: '<p>mine</p>' })
    expect(server.calls.filter((c) => c.method === 'PUT').map((c) => (c.body as { version?: number }).version)).toEqual([3, 5])
    await notes.fetchNote('n1')
    expect(notes.unreadableNote).toBeNull()
  })

  it('keeps an unsent change when the server answers before the replay', async () => {
    const { notes, server } = storesOver([plan])
    await notes.fetchNotes()
    server.down()
    await notes.updateNote('n1', { title: 'Mine' })
    server.heal()
    await notes.fetchNote('n1')
    expect(notes.currentNote!.title).toBe('Mine')
    expect(storedNote('n1')!.title).toBe('Mine')
    expect(notes.offline).toBe(false)
  })

  it('does not let an answer older than a save that finished meanwhile replace it', async () => {
    const { notes, server } = storesOver([plan])
    await notes.fetchNote('n1')
    const release = server.hold('GET /api/notes/n1')
    const fetching = notes.fetchNote('n1')
    // The fetch was answered before the save reached the server.
    const old = structuredClone(server.notes.get('n1'))
    await notes.updateNote('n1', { title: 'Saved' })
    server.notes.set('n1', old!)
    release()
    await fetching
    expect(notes.currentNote).toMatchObject({ title: 'Saved', version: 4 })
  })
})

describe('refreshOpenNote', () => {
  it.each([
    ['takes a newer server copy and caches it', 'newer', 'Changed elsewhere', 'Changed elsewhere'],
    ['keeps the open note when the server holds the same version', 'same', 'Plan', 'Plan'],
    ['keeps a change that waits to be sent', 'queued', 'Mine', 'Mine'],
    ['keeps the open note when the request fails', 'down', 'Plan', 'Plan'],
  ])('%s', async (_name, situation, shown, cachedTitle) => {
    const { notes, server } = storesOver([plan])
    await notes.fetchNotes()
    await notes.fetchNote('n1')
    if (situation === 'queued') {
      server.down()
      await notes.updateNote('n1', { title: 'Mine' })
      server.heal()
    }
    if (situation !== 'same') server.notes.set('n1', { ...plan, title: 'Changed elsewhere', version: plan.version + 1 })
    if (situation === 'down') server.down()
    await notes.refreshOpenNote()
    expect(notes.currentNote!.title).toBe(shown)
    expect(storedNote('n1')!.title).toBe(cachedTitle)
  })
})

describe('createNote', () => {
  it('appends the created note and caches the list', async () => {
    const { notes, server } = storesOver()
    const note = await notes.createNote({ title: 'Idea', type: 'note', parent_id: null })
    expect(server.calls.at(-1)).toEqual({ method: 'POST', path: '/api/notes', body: { title: 'Idea', type: 'note', parent_id: null } })
    expect(notes.notes).toEqual([note])
    expect(storedList()).toEqual([note])
  })

  it('keeps a local note with a temporary id and queues its create when the server cannot be reached', async () => {
    const { notes, server } = storesOver()
    server.down()
    const note = await notes.createNote({ title: 'Offline idea', type: 'note' })
    expect(note.id).toMatch(/^temp_[0-9a-f-]{36}$/)
    expect(note).toMatchObject({ version: 1, content: '', parent_id: null, user_id: null, is_pinned: false })
    expect(note.created_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
    expect(notes.notes).toEqual([note])
    expect(storedNote(note.id)).toEqual(note)
    expect(storedQueue()).toEqual([{ action: 'create', noteId: note.id }])
    expect(notes.offline).toBe(true)
  })
})

describe('updateNote', () => {
  it('sends the version the change was built on; with none known, reads the server copy first and keeps its differing text', async () => {
    const { notes, server } = storesOver([plan, { ...loose, version: 0 }])
    await notes.fetchNotes()
    server.notes.set('n2', { ...loose, version: 4 })
    await notes.updateNote('n1', { title: 'v' })
    await notes.updateNote('n2', { title: 'w' })
    await notes.updateNote('elsewhere', { title: 'x' })
    expect(server.sent().filter((s) => !s.startsWith('GET /api/notes?'))).toEqual([
      'PUT /api/notes/n1',
      'GET /api/notes/n2',
      'POST /api/notes',
      'PUT /api/notes/n2',
      'GET /api/notes/elsewhere',
    ])
    expect(server.calls.filter((c) => c.method === 'PUT').map((c) => c.body)).toEqual([
      { title: 'v', version: 3 },
      { title: 'w', version: 4 },
    ])
  })

  it('replaces the open note and the list entry, and leaves another open note alone', async () => {
    const { notes } = storesOver([plan, loose])
    await notes.fetchNotes()
    await notes.fetchNote('n2')
    const saved = await notes.updateNote('n1', { content: '<p>b</p>' })
    expect(saved).toMatchObject({ id: 'n1', content: '<p>b</p>', version: 4 })
    expect(notes.notes[0]).toEqual(saved)
    expect(notes.currentNote!.id).toBe('n2')
    expect(storedNote('n1')).toEqual(saved)
    expect(notes.saving).toBe(false)
  })

  describe('a conflict: the server holds a newer version than the change was built on', () => {
    const base = { title: 'Plan', content: '<p>a</p>' }
    it.each([
      { kind: 'the other side changed the content, I the title', theirs: { content: '<p>theirs</p>' }, mine: { title: 'Mine', content: '<p>a</p>' }, note: { title: 'Mine', content: '<p>theirs</p>' }, copy: null },
      { kind: 'the other side only pinned it', theirs: { is_pinned: true }, mine: { title: 'Plan', content: '<p>mine</p>' }, note: { title: 'Plan', content: '<p>mine</p>', is_pinned: true }, copy: null },
      { kind: 'both wrote the same', theirs: { content: '<p>same</p>' }, mine: { content: '<p>same</p>' }, note: { content: '<p>same</p>' }, copy: null },
      { kind: 'both changed the content', theirs: { content: '<p>theirs</p>' }, mine: { title: 'Plan', content: '<p>mine</p>' }, note: { title: 'Plan', content: '<p>mine</p>' }, copy: { title: expect.stringMatching(/^Plan \(conflicting copy \d{4}-\d\d-\d\d \d\d:\d\d\)$/), content: '<p>theirs</p>', parent_id: 'f1' } },
      { kind: 'both changed the title', theirs: { title: 'Theirs' }, mine: { title: 'Mine' }, note: { title: 'Mine', content: '<p>a</p>' }, copy: { title: expect.stringContaining('Theirs (conflicting copy '), content: '<p>a</p>' } },
    ])('$kind: my text is saved over their version, and their text is kept', async ({ theirs, mine, note, copy }) => {
      const { notes, server } = storesOver([folder, plan])
      await notes.fetchNote('n1')
      server.notes.set('n1', { ...server.notes.get('n1')!, ...theirs, version: 7 })
      const result = await notes.updateNote('n1', mine, { version: 3, ...digests(base) })
      expect(result).toMatchObject({ ...note, version: 8 })
      expect(server.notes.get('n1')).toMatchObject(note)
      const copies = [...server.notes.values()].filter((n) => n.id !== 'n1' && n.id !== 'f1')
      expect(copies).toEqual(copy ? [expect.objectContaining(copy)] : [])
      expect(notes.conflictCopies).toEqual(copy ? [{ noteId: 'n1', copyId: copies[0].id, copyTitle: copies[0].title }] : [])
      if (copy) expect(notes.notes.map((n) => n.id)).toContain(copies[0].id)
      expect(storedQueue()).toEqual([])
    })

    it('a newer version fetched while the change waited is not taken for its base', async () => {
      const { notes, server } = storesOver([plan])
      await notes.fetchNote('n1')
      // Another device saves; a background fetch brings its text, while the page's text still builds on version 3.
      server.notes.set('n1', { ...plan, content: '<p>theirs</p>', version: 4 })
      await notes.fetchNote('n1')
      await notes.updateNote('n1', { content: '<p>mine</p>' }, { version: 3, ...digests(base) })
      expect(server.notes.get('n1')!.content).toBe('<p>mine</p>')
      expect([...server.notes.values()].map((n) => n.content)).toContain('<p>theirs</p>')
    })

    it('after a save came back merged with their blocks, my next change goes over the merged version: no conflict, no copy', async () => {
      const three = { title: 'Plan', content: '<p>a</p><p>b</p><p>c</p>' }
      const { notes, server } = storesOver([{ ...plan, ...three }])
      await notes.fetchNote('n1')
      server.notes.set('n1', { ...server.notes.get('n1')!, content: '<p>a</p><p>b</p><p>C3</p>', version: 4 })
      // The page's text stays built on version 3: it still shows what it sent.
      const built = { version: 3, ...digests(three) }
      const first = await notes.updateNote('n1', { content: '<p>A1</p><p>b</p><p>c</p>' }, built)
      expect(first).toMatchObject({ content: '<p>A1</p><p>b</p><p>C3</p>', version: 5 })
      await notes.updateNote('n1', { content: '<p>A1 more</p><p>b</p><p>c</p>' }, built)
      expect(server.notes.get('n1')).toMatchObject({ content: '<p>A1 more</p><p>b</p><p>C3</p>', version: 6 })
      expect(server.calls.filter((c) => c.method === 'PUT').map((c) => (c.body as { version: number }).version)).toEqual([3, 4, 5])
      expect([...server.notes.keys()]).toEqual(['n1'])
      expect(notes.conflictCopies).toEqual([])
    })

    it('when the server cannot be read, keeps the change with its base and queues it', async () => {
      const { notes, server } = storesOver([plan])
      await notes.fetchNote('n1')
      server.fail('PUT /api/notes/n1', () => httpError(409))
      server.fail('GET /api/notes/n1', networkError)
      const kept = await notes.updateNote('n1', { content: '<p>mine</p>' })
      expect(kept).toMatchObject({ content: '<p>mine</p>', version: 3 })
      expect(storedNote('n1')).toMatchObject({ content: '<p>mine</p>', unsent_base: { version: 3 } })
      expect(storedQueue()).toEqual([{ action: 'update', noteId: 'n1' }])
      expect(notes.offline).toBe(true)
    })
  })

  it('keeps a failed save merged into the local copy, queued once, at the end', async () => {
    const { notes, server } = storesOver([plan, loose])
    await notes.fetchNotes()
    await notes.fetchNote('n1')
    server.down()
    const first = await notes.updateNote('n1', { title: 'One', version: 99 })
    await notes.updateNote('n2', { is_pinned: true })
    const second = await notes.updateNote('n1', { content: '<p>two</p>' })
    expect(first).toMatchObject({ title: 'One', content: '<p>a</p>', version: 3 })
    expect(second).toMatchObject({ title: 'One', content: '<p>two</p>', version: 3 })
    expect(second!.updated_at).not.toBe(plan.updated_at)
    expect(notes.currentNote).toEqual(second)
    expect(storedNote('n1')).toEqual(second)
    expect(storedQueue()).toEqual([
      { action: 'update', noteId: 'n2' },
      { action: 'update', noteId: 'n1' },
    ])
    expect(notes.offline).toBe(true)
  })

  it('folds a failed save of a local note into its create', async () => {
    const { notes, server } = storesOver()
    server.down()
    const local = await notes.createNote({ title: 'Draft', type: 'note' })
    await notes.updateNote(local.id, { title: 'Draft 2', content: '<p>x</p>' })
    expect(server.sent().at(-1)).toBe(`PUT /api/notes/${local.id}`)
    expect(storedQueue()).toEqual([{ action: 'create', noteId: local.id }])
    expect(storedNote(local.id)).toMatchObject({ title: 'Draft 2', content: '<p>x</p>' })
  })

  it('sends the unsent rest of a note along with a save, so that the rest is not dropped', async () => {
    const { notes, server } = storesOver([plan])
    await notes.fetchNotes()
    server.down()
    await notes.updateNote('n1', { title: 'Offline title' })
    server.heal()
    const saved = await notes.updateNote('n1', { content: '<p>online</p>' })
    expect(server.calls.at(-1)!.body).toEqual({
      title: 'Offline title',
      content: '<p>online</p>',
      icon: null,
      cover_image: null,
      is_pinned: false,
      sort_order: 0,
      version: 3,
    })
    expect(saved).toMatchObject({ title: 'Offline title', content: '<p>online</p>' })
    expect(storedQueue()).toEqual([])
  })

  it('resolves with null and queues nothing for a note without a local copy', async () => {
    const { notes, server } = storesOver()
    server.down()
    expect(await notes.updateNote('unknown', { title: 't' })).toBeNull()
    expect(storedQueue()).toEqual([])
  })
})

describe('drafts left by a run that ended without saving', () => {
  const draftOf = (content: string) => ({ noteId: 'n1', title: 'Plan', content, base: { version: 3, ...digests({ title: 'Plan', content: '<p>a</p>' }) } })

  it('are saved over their base at the next start, the other side kept when the server moved on, and then dropped', async () => {
    const { notes, server } = storesOver([folder, plan])
    notes.keepDraft(draftOf('<p>typed</p>'))
    server.notes.set('n1', { ...plan, content: '<p>theirs</p>', version: 4 })
    await notes.sendDrafts()
    expect(server.notes.get('n1')!.content).toBe('<p>typed</p>')
    expect([...server.notes.values()].map((n) => n.content)).toContain('<p>theirs</p>')
    expect(server.calls.find((c) => c.method === 'PUT')!.body).toMatchObject({ version: 3 })
    expect(stored('quorin_note_draft_n1')).toBeNull()
  })

  it('become a queued change while the server cannot be reached; one typed since is not dropped', async () => {
    const { notes, server } = storesOver([plan])
    await notes.fetchNotes()
    notes.keepDraft(draftOf('<p>typed</p>'))
    server.down()
    await notes.sendDrafts()
    expect(storedNote('n1')).toMatchObject({ content: '<p>typed</p>', unsent_base: { version: 3 } })
    expect(storedQueue()).toEqual([{ action: 'update', noteId: 'n1' }])
    expect(stored('quorin_note_draft_n1')).toBeNull()
    notes.keepDraft(draftOf('<p>typed more</p>'))
    notes.dropDraft('n1', { title: 'Plan', content: '<p>typed</p>' })
    expect(stored('quorin_note_draft_n1')).toMatchObject({ content: '<p>typed more</p>' })
  })
})

describe('changes that need the server', () => {
  it('delete a note, or a notebook with the notes directly inside it', async () => {
    const inner = serverNote({ id: 'n3', parent_id: 'n1' })
    const { notes, server } = storesOver([folder, plan, loose, inner])
    await notes.fetchNotes()
    await notes.fetchNote('n1')
    await notes.deleteFolder('f1')
    expect(notes.notes.map((n) => n.id)).toEqual(['n2', 'n3'])
    expect(notes.currentNote).toBeNull()
    await notes.deleteNote('n2')
    expect(notes.notes.map((n) => n.id)).toEqual(['n3'])
    expect(server.sent()).toContain('DELETE /api/notes/f1')
    expect(storedList()!.map((n) => n.id)).toEqual(['f1', 'n1', 'n2', 'n3'])
  })

  it('move a note; the open note takes the new version so its next save is not a conflict', async () => {
    const { notes, server } = storesOver([folder, plan, loose])
    await notes.fetchNotes()
    await notes.fetchNote('n2')
    notes.currentNote!.title = 'typed, not saved yet'
    const moved = await notes.moveNote('n2', 'f1')
    expect(server.calls.at(-1)).toMatchObject({ method: 'PATCH', path: '/api/notes/n2/move', body: { parent_id: 'f1' } })
    expect(notes.notes.find((n) => n.id === 'n2')).toEqual(moved)
    expect(notes.currentNote).toMatchObject({ title: 'typed, not saved yet', parent_id: 'f1', version: moved.version })
    expect(await notes.updateNote('n2', { title: 'typed, saved' })).toMatchObject({ title: 'typed, saved', parent_id: 'f1' })
  })

  it('publish with a password only when one is given', async () => {
    const { notes, server } = storesOver([plan])
    await notes.fetchNote('n1')
    await notes.togglePublic('n1', true, '')
    await notes.togglePublic('n1', true, 'pw')
    expect(server.calls.filter((c) => c.method === 'PATCH').map((c) => c.body)).toEqual([
      { is_public: true },
      { is_public: true, share_password: 'pw' },
    ])
    expect(notes.currentNote).toMatchObject({ is_public: true, share_token: 'tok' })
  })

  it('report their failure and leave the local state alone', async () => {
    const { notes, server } = storesOver()
    server.down()
    const local = await notes.createNote({ title: 'Local', type: 'note' })
    for (const attempt of [
      () => notes.deleteNote(local.id),
      () => notes.moveNote(local.id, null),
      () => notes.togglePublic(local.id, true),
      () => notes.restoreNote(local.id),
      () => notes.fetchTrash(),
      () => notes.ensureInbox(),
    ]) {
      await expect(attempt()).rejects.toThrow('Failed to fetch')
    }
    expect(server.sent()).toContain(`DELETE /api/notes/${local.id}`)
    expect(notes.notes).toEqual([local])
    expect(storedQueue()).toEqual([{ action: 'create', noteId: local.id }])
  })

  it('ensureInbox asks once, adds the Inbox to the list and leaves the list cache alone', async () => {
    const { notes, server } = storesOver()
    const inbox = await notes.ensureInbox()
    expect(await notes.ensureInbox()).toEqual(inbox)
    expect(server.sent()).toEqual(['GET /api/notes/inbox'])
    expect(notes.notes).toEqual([inbox])
    expect(storedList()).toBeNull()
  })

  it('restore appends the note once; the trash and the tree are read as the server sends them', async () => {
    const { notes } = storesOver([plan])
    await notes.restoreNote('n1')
    await notes.restoreNote('n1')
    expect(notes.notes.map((n) => n.id)).toEqual(['n1'])
    expect(await notes.fetchTrash()).toEqual([])
    await notes.fetchTree('n1')
    expect(notes.noteTree).toMatchObject({ id: 'n1', children: [] })
  })

  it('encode ids in paths', async () => {
    const { notes, server } = storesOver()
    await notes.deleteNote('../auth/account').catch(() => undefined)
    expect(server.sent()).toEqual(['DELETE /api/notes/..%2Fauth%2Faccount'])
  })
})

describe('cached copies', () => {
  it('answer whether a note has a queued change and what its cached title and content are', async () => {
    const { notes, server } = storesOver([plan])
    await notes.fetchNote('n1')
    expect(notes.hasPendingMutation('n1')).toBe(false)
    expect(notes.getCachedNoteData('n1')).toEqual({ title: 'Plan', content: '<p>a</p>' })
    expect(notes.getCachedNoteData('never')).toBeNull()
    server.down()
    await notes.updateNote('n1', { title: 'Changed' })
    expect(notes.hasPendingMutation('n1')).toBe(true)
    expect(stored('quorin_cached_note_n1')).toMatchObject({ title: 'Changed' })
  })

  it('getNotesStore gives the registered store', () => {
    const { notes } = storesOver()
    expect(getNotesStore()).toBe(notes)
  })
})
