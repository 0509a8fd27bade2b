// @vitest-environment jsdom
// (the import runs what a backup holds through the sanitizer, which needs a DOM that parses as browsers do)
import { describe, expect, it, vi } from 'vitest'
import type { ApiClient, ReplyBody, RequestOptions } from '@/core/client/apiClient'
import { ClientHttpError } from '@/core/client/httpError'
import { useBackup, EXPORT_CONCURRENCY, restoreMessage, type BackupShell } from './backup'
import { backupFileName, backupText, buildBackupFile, EXPORT_FAILED_MESSAGE, readBackup, readNoteList, MISSING_NOTES_MESSAGE, NOT_A_BACKUP_MESSAGE } from './backupFile'
import { readBackupFile } from './backupReading'
import { writeFileInChunks } from '@/core/desktop/fileChunks'
import { MemoryFileCommands } from '@/core/desktop/testing/memoryFileCommands'
import { backgroundSyncHeld } from '@/data/backgroundSync'

/** A reply whose body comes in pieces of `size` bytes (or whole, without a stream, when no size is given). */
function replyOf(text: string, size?: number): ReplyBody {
  const bytes = new TextEncoder().encode(text)
  if (size === undefined) return { body: null, arrayBuffer: async () => bytes.buffer }
  let at = 0
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (at >= bytes.length) return controller.close()
      controller.enqueue(bytes.slice(at, (at += size)))
    },
  })
  return { body, arrayBuffer: () => new Response(body).arrayBuffer() }
}

/** A notes server in memory: what an import creates, and hooks to refuse. */
function fakeServer() {
  const notes: { id: string; title: string; content: string; type: string; parent_id: string | null; tags: string[]; version?: number; created_at?: string }[] = []
  const tags: { id: string; name: string; color: string | null }[] = []
  const refuse = { tagNames: new Set<string>(), titles: new Set<string>(), noteGets: new Set<string>() }
  /** POSTs (creates and links) carried out whose answer is then lost: every Nth of them. */
  const cut = { every: 0 }
  let posts = 0
  const lostAnswer = () => cut.every > 0 && ++posts % cut.every === 0
  let seq = 0
  let inFlight = 0
  let maxInFlight = 0
  const calls: string[] = []
  const listed = () => notes.map(({ tags: _t, ...n }) => ({ ...n, listed: true }))
  const list = { answer: (): unknown => listed(), pieceBytes: 100 as number | undefined }
  const api = {
    async get(path: string, params?: Record<string, string>, options?: RequestOptions) {
      calls.push(`GET ${path}${params ? '?' + new URLSearchParams(params) : ''}`)
      if (path === '/api/tags') return tags.map((t) => ({ ...t }))
      if (path === '/api/notes') {
        if (options?.read) return options.read(replyOf(JSON.stringify(list.answer()), list.pieceBytes))
        return notes.map(({ tags: _t, ...n }) => ({ ...n }))
      }
      const id = path.split('/').pop()!
      inFlight++
      maxInFlight = Math.max(maxInFlight, inFlight)
      await new Promise((r) => setTimeout(r, 1))
      inFlight--
      if (refuse.noteGets.has(id)) throw new ClientHttpError('HTTP 500', 500)
      const note = notes.find((n) => n.id === id)!
      return { ...note, tags: note.tags.map((t) => tags.find((x) => x.id === t)) }
    },
    async post(path: string, body: Record<string, unknown>) {
      calls.push(`POST ${path}`)
      if (path === '/api/tags') {
        const name = body.name as string
        if (refuse.tagNames.has(name) || tags.some((t) => t.name === name)) throw new ClientHttpError('HTTP 409', 409)
        const tag = { id: `t${++seq}`, name, color: (body.color as string | null) ?? null }
        tags.push(tag)
        return tag
      }
      if (path === '/api/notes') {
        if (refuse.titles.has(body.title as string)) throw new ClientHttpError('HTTP 400', 400)
        const note = {
          id: `n${++seq}`,
          title: body.title as string,
          content: body.content as string,
          type: body.type as string,
          parent_id: (body.parent_id as string | null) ?? null,
          tags: [] as string[],
          version: 1,
          created_at: new Date(Date.UTC(2026, 0, 1, 0, 0, 0, seq)).toISOString(),
        }
        notes.push(note)
        if (lostAnswer()) throw new TypeError('Failed to fetch')
        return note
      }
      const [, , , noteId, , tagId] = path.split('/')
      const linked = notes.find((n) => n.id === noteId)!.tags
      if (!linked.includes(tagId)) linked.push(tagId)
      if (lostAnswer()) throw new TypeError('Failed to fetch')
      return null
    },
  }
  return { api: api as unknown as ApiClient, notes, tags, refuse, cut, calls, list, maxInFlight: () => maxInFlight }
}

/** A shell with its dialogs and its file commands in memory, driven through the page's piece-wise reader and writer. */
function fakeShell(files: Record<string, string> = {}) {
  const disk = new MemoryFileCommands()
  for (const [path, text] of Object.entries(files)) disk.files.set(path, new TextEncoder().encode(text))
  const shell: BackupShell & { disk: MemoryFileCommands; text: (path: string) => string | undefined; savePath: string | null; openPath: string | null } = {
    disk,
    text: (path) => disk.text(path),
    savePath: '/home/u/backup.json',
    openPath: '/home/u/in.json',
    saveDialog: vi.fn(async () => shell.savePath),
    openDialog: vi.fn(async () => shell.openPath),
    writeFile: vi.fn((path: string, pieces: Iterable<string>, wrote: (chars: number) => void) => writeFileInChunks(path, pieces, wrote, disk.invoke)),
    readBackup: vi.fn((path: string, progress: (read: number, size: number) => void) => readBackupFile(path, progress, undefined, disk.invoke)),
  }
  return shell
}

describe('backup file', () => {
  it('writes its fields in order with two-space indentation and names itself by the local date', () => {
    const file = buildBackupFile([{ id: 'a' } as never], [{ id: 't', name: 'x', color: null }], new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)))
    const text = backupText(file)
    expect(Object.keys(JSON.parse(text))).toEqual(['exported_at', 'app', 'version', 'notes', 'tags'])
    expect(text).toContain('\n  "app": "Quorin",\n  "version": 1,')
    expect(file.exported_at).toBe('2026-01-02T03:04:05.006Z')
    expect(backupFileName(new Date(2026, 2, 7, 23, 59))).toBe('quorin-backup-2026-03-07.json')
  })

  it.each([
    ['an empty account', [], []],
    [
      'notes with nested records and awkward text',
      [
        { id: 'a', title: 'Quote " and \\ slash', content: '<p>line\nbreak\tand ünïcødé 📄</p>', tags: [{ id: 't', name: 'x', color: null }], meta: {}, list: [] },
        { id: 'b', type: 'folder', parent_id: null, nested: { deeper: [1, { two: [] }] } },
      ],
      [{ id: 't', name: 'x', color: '#fff' }],
    ],
    ['a tags answer that is no list', [{ id: 'a' }], { error: 'odd' }],
  ])('lays out %s exactly as JSON with two-space indentation does', (_name, notes, tags) => {
    const file = buildBackupFile(notes as never, tags as never, new Date(Date.UTC(2026, 0, 2)))
    expect(backupText(file)).toBe(JSON.stringify(file, null, 2))
  })

  it('fails without a notes array and with the parser message for text that is not JSON', () => {
    expect(() => readBackup('{"tags": []}')).toThrow(MISSING_NOTES_MESSAGE)
    expect(() => readBackup('{"notes": {"a": 1}}')).toThrow(MISSING_NOTES_MESSAGE)
    expect(() => readBackup('[1, 2]')).toThrow(MISSING_NOTES_MESSAGE)
    expect(() => readBackup('{"notes": [')).toThrow(SyntaxError)
  })

  it.each([
    ['whole', undefined],
    ['in pieces of one byte', 1],
    ['in pieces of seven bytes', 7],
  ])('finds the note list entries in an answer read %s, and reads each back as the list gave it', async (_how, size) => {
    const answer = [
      { id: 'a', title: 'Quote " and \\ slash \\', content: '<p>ünïcødé 📄 [not] {structure} ,</p>', tags: [{ id: 't' }] },
      { id: 7, type: 'folder', nested: { deeper: [1, { two: [] }], empty: '' } },
      'odd entry',
      null,
      12.5,
      { id: 'last', content: '\\"' },
    ]
    // Spaced out as a server may send it, and with characters of every width.
    const text = ' [ ' + answer.map((e) => JSON.stringify(e, null, 3)).join(' ,\n') + ' ]\n'
    const read: number[] = []
    const list = await readNoteList(replyOf(text, size), (bytes) => read.push(bytes))
    expect(list.ids).toEqual(['a', '7', 'odd entry', 'null', '12.5', 'last'])
    answer.forEach((entry, i) => expect(list.entry(i)).toEqual(entry))
    if (size) expect(read.at(-1)).toBe(new TextEncoder().encode(text).length)
    expect((await readNoteList(replyOf('[]', size))).ids).toEqual([])
  })

  it('lets the answer go as entries are released, keeping every entry not yet released readable', async () => {
    const answer = Array.from({ length: 40 }, (_, i) => ({ id: `n${i}`, content: `<p>${'é'.repeat(i)}</p>` }))
    const list = await readNoteList(replyOf(JSON.stringify(answer), 64))
    const whole = list.heldBytes
    // Out of order, as requests in flight finish.
    for (const i of [1, 0, 3, 2, 5, 4]) list.release(i)
    expect(list.heldBytes).toBeLessThan(whole)
    for (let i = 6; i < 40; i += 2) list.release(i)
    for (let i = 7; i < 40; i += 2) expect(list.entry(i)).toEqual(answer[i])
    for (let i = 7; i < 40; i += 2) list.release(i)
    expect(list.heldBytes).toBeLessThanOrEqual(64)
  })

  it.each([
    ['an object', '{"error": "odd"}', EXPORT_FAILED_MESSAGE],
    ['a list cut short', '[{"id": "a", "content": "<p>', SyntaxError],
    ['a list with a broken entry', '[{"id": "a"}, {"id": }]', SyntaxError],
    ['a list with a comma too many', '[{"id": "a"},]', SyntaxError],
    ['a list without a comma', '[{"id": "a"} {"id": "b"}]', SyntaxError],
    ['a list with more after it', '[{"id": "a"}] x', SyntaxError],
  ])('refuses a note list answer that is %s', async (_name, text, error) => {
    await expect(readNoteList(replyOf(text, 3))).rejects.toThrow(error)
  })

  it('skips entries of the wrong shape and keeps only what an import uses', () => {
    const plan = readBackup(
      JSON.stringify({
        notes: [7, null, 'x', [], { id: 5, title: 3, content: null, type: '', parent_id: {}, tags: [{ id: 't1' }, 'junk', { id: null }], icon: 'i' }],
        tags: [{ id: 't1', name: 'ok', color: 5 }, { id: 't2' }, { id: 't3', name: '  ' }, 'x'],
      }),
    )
    expect(plan.notes).toEqual([{ id: '5', type: 'note', title: '', content: '', parent_id: null, tagIds: ['t1'] }])
    expect(plan.tags).toEqual([{ id: 't1', name: 'ok', color: null }])
    expect(plan.skipped).toBe(7)
  })
})

describe('exportBackup', () => {
  it.each([
    ['in pieces', 100],
    ['whole', undefined],
  ])('with the list read %s: keeps its order, limits requests in flight, falls back per note and writes the file', async (_how, pieceBytes) => {
    const server = fakeServer()
    for (let i = 0; i < 30; i++) server.notes.push({ id: `n${i}`, title: `T${i}`, content: `<p>${i}</p>`, type: 'note', parent_id: null, tags: [] })
    server.refuse.noteGets.add('n3')
    // Markup another client wrote goes into the file as the server answered it,
    // whether the note's own answer or the list's entry gives it.
    const written3and5 = (i: number) => `<p>${i}</p><iframe src="https://x.test/"></iframe><style>p{color:red}</style><input value="v">`
    for (const i of [3, 5]) server.notes[i].content = written3and5(i)
    const shell = fakeShell()
    server.list.pieceBytes = pieceBytes
    const backup = useBackup({ api: () => server.api, shell, now: () => new Date(Date.UTC(2026, 4, 5)) })
    const shown: string[] = []
    const { watch } = await import('vue')
    watch(backup.progress, (p) => shown.push(p), { flush: 'sync' })
    await backup.exportBackup()
    expect(shown[0]).toBe('Reading note list...')
    if (pieceBytes) expect(shown[1]).toBe('Reading note list... 0 MB')

    expect(server.calls.slice(0, 2)).toEqual(['GET /api/notes?all=true', 'GET /api/tags'])
    const text = shell.text('/home/u/backup.json')!
    const written = JSON.parse(text)
    expect(text).toBe(JSON.stringify(written, null, 2))
    expect(written.exported_at).toBe('2026-05-05T00:00:00.000Z')
    expect(written.notes.map((n: { id: string }) => n.id)).toEqual(server.notes.map((n) => n.id))
    expect(written.notes[3].listed).toBe(true)
    for (const i of [3, 5]) expect(written.notes[i].content).toBe(written3and5(i))
    expect(written.notes[4].content).toBe('<p>4</p>')
    expect(written.notes[4].tags).toEqual([])
    expect(server.maxInFlight()).toBeLessThanOrEqual(EXPORT_CONCURRENCY)
    expect(server.maxInFlight()).toBeGreaterThan(1)
    expect(backup.message.value).toEqual({ type: 'success', text: 'Backup saved — 30 notes exported' })
    expect(backup.progress.value).toBe('')
    expect(backup.exporting.value).toBe(false)
  })

  it('writes nothing and says nothing when the save dialog is cancelled', async () => {
    const server = fakeServer()
    const shell = fakeShell()
    shell.savePath = null
    const backup = useBackup({ api: () => server.api, shell })
    await backup.exportBackup()
    expect(shell.writeFile).not.toHaveBeenCalled()
    expect(shell.disk.calls).toEqual([])
    expect(backup.message.value).toBeNull()
  })

  it('fails with a message when the list answer is not a list', async () => {
    const server = fakeServer()
    server.list.answer = () => ({ error: 'odd' })
    const shell = fakeShell()
    const backup = useBackup({ api: () => server.api, shell })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await backup.exportBackup()
    expect(shell.saveDialog).not.toHaveBeenCalled()
    expect(backup.message.value).toEqual({ type: 'error', text: 'Failed to create backup' })
  })

  it('shows the shell error of a refused write', async () => {
    const server = fakeServer()
    const shell = fakeShell()
    shell.writeFile = async () => Promise.reject('cannot write /x: permission denied')
    const backup = useBackup({ api: () => server.api, shell })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await backup.exportBackup()
    expect(backup.message.value).toEqual({ type: 'error', text: 'cannot write /x: permission denied' })
  })
})

describe('export and import together', () => {
  it('hold background syncs while they run and let them go when they end, a failed one too', async () => {
    const server = fakeServer()
    server.notes.push({ id: 'n1', title: 'T', content: '<p>x</p>', type: 'note', parent_id: null, tags: [] })
    const held: boolean[] = []
    const { get, post } = server.api
    server.api.get = ((...args: Parameters<typeof get>) => (held.push(backgroundSyncHeld()), get(...args))) as typeof get
    let gate: Promise<unknown> = Promise.resolve()
    server.api.post = (async (...args: Parameters<typeof post>) => {
      held.push(backgroundSyncHeld())
      await gate
      return post(...args)
    }) as typeof post
    const shell = fakeShell()
    const backup = useBackup({ api: () => server.api, shell })
    await backup.exportBackup()
    expect(backgroundSyncHeld()).toBe(false)
    shell.openPath = shell.savePath
    let open: (v?: unknown) => void = () => {}
    gate = new Promise((r) => (open = r))
    const importing = backup.importBackup()
    // Both at once: the hold lasts until the later one ends.
    shell.writeFile = async () => Promise.reject('cannot write')
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await backup.exportBackup()
    expect(backgroundSyncHeld()).toBe(true)
    open()
    await importing
    expect(backgroundSyncHeld()).toBe(false)
    expect(server.notes).toHaveLength(2)
    expect(held.length).toBeGreaterThan(4)
    expect(held.every(Boolean)).toBe(true)
  })
})

describe('importBackup', () => {
  it('fetches the workspace again once it has created something, not after a restore that created nothing', async () => {
    const backupOf = (notes: unknown[]) => JSON.stringify({ exported_at: '2026-01-01T00:00:00.000Z', app: 'Quorin', version: 1, notes, tags: [] })
    for (const [notes, refreshes] of [
      [[{ id: 'n', type: 'note', title: 'Kept', content: '<p>x</p>', parent_id: null }], 1],
      [[], 0],
    ] as const) {
      const server = fakeServer()
      const shell = fakeShell({ '/home/u/in.json': backupOf([...notes]) })
      const refreshWorkspace = vi.fn(async () => expect(server.notes).toHaveLength(notes.length))
      const backup = useBackup({ api: () => server.api, shell, refreshWorkspace })
      await backup.importBackup()
      expect(refreshWorkspace).toHaveBeenCalledTimes(refreshes)
    }
  })

  const file = {
    exported_at: '2026-01-01T00:00:00.000Z',
    app: 'Quorin',
    version: 1,
    notes: [
      { id: 'late', type: 'note', title: 'Parent comes later', content: 'c0', parent_id: 'book', tags: [] },
      { id: 'inner', type: 'note', title: 'Inside', content: 'c1', parent_id: 'book', tags: [{ id: 'old-ideas' }, { id: 'old-work' }, { id: 'gone' }] },
      { id: 'book', type: 'folder', title: 'Book', content: '', parent_id: null },
      { id: 'nested', type: 'folder', title: 'Nested', parent_id: 'book' },
      { id: 'self', type: 'note', title: '', parent_id: 'self' },
      { id: 'cycleA', type: 'note', title: 'A', parent_id: 'cycleB' },
      { id: 'cycleB', type: 'note', title: 'B', parent_id: 'cycleA' },
      { id: 'refused', type: 'note', title: 'Refused', parent_id: null, tags: [{ id: 'old-ideas' }] },
      { id: 'orphan', title: 'Orphan', content: 'x', parent_id: 'missing' },
      { id: 'active', type: 'note', title: 'Active', content: '<p>kept</p><img src="a.png" onerror="alert(1)"><script>alert(2)</script><a href="javascript:alert(3)">link</a>', parent_id: null },
    ],
    tags: [
      { id: 'old-ideas', name: 'Ideas', color: '#F15A24' },
      { id: 'old-work', name: 'Work', color: null },
      { id: 'gone', name: 'Refused tag' },
    ],
  }

  it('maps ids, puts notebooks at the top level, links tags through namesakes and counts what was created and what failed', async () => {
    const server = fakeServer()
    server.tags.push({ id: 'existing-ideas', name: 'Ideas', color: null })
    server.refuse.tagNames.add('Refused tag')
    server.refuse.titles.add('Refused')
    const shell = fakeShell({ '/home/u/in.json': JSON.stringify(file) })
    const backup = useBackup({ api: () => server.api, shell })
    const progress: string[] = []
    const { watch } = await import('vue')
    watch(backup.progress, (p) => progress.push(p), { flush: 'sync' })
    await backup.importBackup()

    const byTitle = (title: string) => server.notes.find((n) => n.title === title)!
    const book = byTitle('Book')
    expect(book.type).toBe('folder')
    expect(byTitle('Nested').parent_id).toBeNull()
    expect(byTitle('Inside').parent_id).toBe(book.id)
    expect(byTitle('Inside').content).toBe('c1')
    // its notebook was created before it: notebooks come first
    expect(byTitle('Parent comes later').parent_id).toBe(book.id)
    expect(byTitle('Untitled').parent_id).toBeNull()
    expect(byTitle('A').parent_id).toBeNull()
    expect(byTitle('B').parent_id).toBe(byTitle('A').id)
    expect(byTitle('Orphan')).toMatchObject({ parent_id: null, type: 'note' })
    expect(byTitle('Active').content).toBe('<p>kept</p><img src="a.png"><a>link</a>')
    expect(server.notes.some((n) => n.title === 'Refused')).toBe(false)
    const work = server.tags.find((t) => t.name === 'Work')!
    expect(byTitle('Inside').tags).toEqual(['existing-ideas', work.id])
    // "Refused" was not created, and Inside's link to the refused tag without a namesake could not be made.
    expect(backup.message.value).toEqual({ type: 'error', text: 'Restored 9 of 10 items from backup; the other 1 failed, and 1 of 3 tag links failed' })
    expect(progress).toContain('Creating tag: Ideas...')
    expect(progress).toContain('Importing notebook 1/10: Book...')
    expect(progress).toContain('Importing note 9/10: Orphan...')
    expect(backup.progress.value).toBe('')
    expect(backup.importing.value).toBe(false)
  })

  it.each([2, 3])('finds what arrived when one create or link answer in %i is lost: nothing twice, every link, true counts', async (every) => {
    const server = fakeServer()
    server.refuse.titles.add('Refused')
    server.refuse.tagNames.add('Refused tag')
    server.tags.push({ id: 'existing-ideas', name: 'Ideas', color: null })
    // A note of the account that looks like an entry of the file: older than the import, so never taken for it.
    server.notes.push({ id: 'before', title: 'Inside', content: 'c1', type: 'note', parent_id: null, tags: [], version: 3, created_at: '2025-06-01T00:00:00.000Z' })
    server.cut.every = every
    const shell = fakeShell({ '/home/u/in.json': JSON.stringify(file) })
    const backup = useBackup({ api: () => server.api, shell })
    await backup.importBackup()

    const imported = server.notes.filter((n) => n.id !== 'before')
    const titles = imported.map((n) => n.title).sort()
    expect(titles).toEqual(['A', 'Active', 'B', 'Book', 'Inside', 'Nested', 'Orphan', 'Parent comes later', 'Untitled'])
    const byTitle = (title: string) => imported.find((n) => n.title === title)!
    expect(byTitle('Inside').parent_id).toBe(byTitle('Book').id)
    expect(byTitle('B').parent_id).toBe(byTitle('A').id)
    const work = server.tags.find((t) => t.name === 'Work')!
    expect(byTitle('Inside').tags).toEqual(['existing-ideas', work.id])
    expect(server.notes.find((n) => n.id === 'before')!.tags).toEqual([])
    expect(backup.message.value).toEqual({ type: 'error', text: 'Restored 9 of 10 items from backup; the other 1 failed, and 1 of 3 tag links failed' })
  })

  it.each([
    [{ created: 37, total: 37, linked: 40, links: 40 }, 'success', 'Restored 37 items from backup'],
    [{ created: 0, total: 0, linked: 0, links: 0 }, 'success', 'Restored 0 items from backup'],
    [{ created: 26, total: 37, linked: 5, links: 5 }, 'error', 'Restored 26 of 37 items from backup; the other 11 failed'],
    [{ created: 37, total: 37, linked: 38, links: 40 }, 'error', 'Restored 37 of 37 items from backup; 2 of 40 tag links failed'],
    [{ created: 0, total: 4, linked: 0, links: 0 }, 'error', 'Restored 0 of 4 items from backup; the other 4 failed'],
    [{ created: 3, total: 4, linked: 0, links: 2 }, 'error', 'Restored 3 of 4 items from backup; the other 1 failed, and 2 of 2 tag links failed'],
  ])('closes %j with a %s: %s', (count, type, text) => {
    expect(restoreMessage(count)).toEqual({ type, text })
  })

  it.each([
    // Said plainly, not in the parser's words.
    ['text that is not JSON', '{"notes": [{"title": "cut', new RegExp(`^${NOT_A_BACKUP_MESSAGE.replace(/[().]/g, '\\$&')}$`)],
    ['a picture', '\u0089PNG\r\n', /^This file is not a Quorin backup/],
    ['a file cut between entries', '{"notes": [{"id": "a", "title": "A"},', /^This file is not a Quorin backup/],
    ['an empty file', '', /^This file is not a Quorin backup/],
    ['a file without notes', '{"tags": [{"id": "a", "name": "x"}]}', /^Invalid backup file: missing notes array$/],
    ['notes that are an object', '{"notes": {"a": {"title": "A"}}}', /^Invalid backup file: missing notes array$/],
    ['notes that are text', '{"notes": "[]"}', /^Invalid backup file: missing notes array$/],
    ['notes that are null', '{"notes": null}', /^Invalid backup file: missing notes array$/],
    ['a list at the top', '[{"notes": []}]', /^Invalid backup file: missing notes array$/],
    ['a file that is not UTF-8', Uint8Array.of(...new TextEncoder().encode('{"notes": [{"title": "Caf'), 0xe9, ...new TextEncoder().encode('"}]}')), /^cannot read \/home\/u\/in.json: it is not a UTF-8 text file$/],
  ])('creates nothing for %s', async (_name, content, error) => {
    const server = fakeServer()
    const shell = fakeShell()
    shell.disk.files.set('/home/u/in.json', typeof content === 'string' ? new TextEncoder().encode(content) : content)
    const backup = useBackup({ api: () => server.api, shell })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await backup.importBackup()
    expect(server.calls.filter((c) => c.startsWith('POST'))).toEqual([])
    expect(backup.message.value?.type).toBe('error')
    expect(backup.message.value?.text).toMatch(error)
    expect(backup.progress.value).toBe('')
  })

  it('round-trips an account larger than one piece each way, showing how far writing and reading have come', async () => {
    const server = fakeServer()
    const big = '<p>' + 'ü😀'.repeat(30_000) + '</p>'
    for (let i = 0; i < 40; i++) server.notes.push({ id: `n${i}`, title: `T${i}`, content: big, type: 'note', parent_id: null, tags: [] })
    const shell = fakeShell()
    shell.openPath = shell.savePath
    const backup = useBackup({ api: () => server.api, shell })
    const progress: string[] = []
    const { watch } = await import('vue')
    watch(backup.progress, (p) => progress.push(p), { flush: 'sync' })
    await backup.exportBackup()
    expect(backup.message.value).toEqual({ type: 'success', text: 'Backup saved — 40 notes exported' })
    const writing = progress.filter((p) => p.startsWith('Writing'))
    expect(writing.length).toBeGreaterThan(2)
    expect(writing.at(-1)).toBe('Writing backup file... 100%')

    progress.length = 0
    server.notes.length = 0
    await backup.importBackup()
    expect(backup.message.value).toEqual({ type: 'success', text: 'Restored 40 items from backup' })
    expect(server.notes.every((n) => n.content === big)).toBe(true)
    const reading = progress.filter((p) => p.startsWith('Reading'))
    expect(reading[0]).toBe('Reading backup file...')
    expect(reading.slice(1).every((p) => /^Reading backup file\.\.\. \d+%$/.test(p))).toBe(true)
    expect(reading.length).toBeGreaterThan(2)
    expect(reading.at(-1)).toBe('Reading backup file... 100%')
  })

  it('shows the shell error of a file it cannot read and does nothing when the dialog is cancelled', async () => {
    const server = fakeServer()
    const shell = fakeShell()
    const backup = useBackup({ api: () => server.api, shell })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await backup.importBackup()
    expect(backup.message.value).toEqual({ type: 'error', text: 'cannot read /home/u/in.json: No such file or directory' })
    shell.openPath = null
    backup.message.value = null
    await backup.importBackup()
    expect(backup.message.value).toBeNull()
    expect(shell.readBackup).toHaveBeenCalledTimes(1)
  })
})
