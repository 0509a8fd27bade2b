import { describe, expect, it } from 'vitest'
import type { ApiClient } from '@/core/client/apiClient'
import { ClientHttpError } from '@/core/client/httpError'
import { keepConflictCopy, type ConflictCopyRecord } from './conflictCopies'
import { baseOf, withSent } from './noteBase'
import type { Note, NoteCreate } from './noteRecords'
import { saveOverSeen, type SaveAttempt } from './saveConflict'
import { UnexpectedReplyError } from './syncFailures'

const note = (fields: Partial<Note>): Note =>
  ({ id: 'n', title: 'T', content: '', parent_id: null, type: 'note', icon: null, version: 1, created_at: '2026-01-01T00:00:00Z', ...fields }) as Note

const p = (...texts: string[]) => texts.map((t) => `<p>${t}</p>`).join('')

/** A server holding one note; `put` decides each PUT's fate. */
function fakeServer(onServer: Note, put: (body: Record<string, unknown>, server: Note) => Note | Error) {
  const calls: string[] = []
  let server = onServer
  const api = {
    get: async () => {
      calls.push('GET')
      return server
    },
    put: async (_path: string, body: Record<string, unknown>) => {
      calls.push(`PUT v${body.version}`)
      const outcome = put(body, server)
      if (outcome instanceof Error) throw outcome
      server = outcome
      return outcome
    },
  } as unknown as ApiClient
  return { api, calls, server: () => server }
}

const conflict = () => new ClientHttpError('HTTP 409', 409)
/** The server's own rule: a PUT over an older version is refused; otherwise it saves what was sent. */
const versioned = (body: Record<string, unknown>, server: Note) =>
  body.version !== server.version ? conflict() : note({ ...server, ...body, version: server.version + 1 } as Partial<Note>)

describe('saving over the version the change was built on', () => {
  const base = note({ version: 3, content: p('one', 'two', 'three') })

  it.each([
    {
      case: 'the server still holds the base: saved at once',
      server: base,
      mine: p('one!', 'two', 'three'),
      attemptBase: baseOf(base),
      saved: p('one!', 'two', 'three'),
      calls: ['PUT v3'],
      copies: 0,
    },
    {
      case: "a 409 from this device's own lost save: its text stands, no copy",
      server: note({ version: 4, content: p('one!', 'two', 'three') }),
      mine: p('one!!', 'two', 'three'),
      attemptBase: withSent(baseOf(base), { content: p('one!', 'two', 'three') }),
      saved: p('one!!', 'two', 'three'),
      calls: ['PUT v3', 'GET', 'PUT v4'],
      copies: 0,
    },
    {
      case: 'another writer changed another paragraph: both kept, no copy',
      server: note({ version: 4, content: p('one', 'two', 'three theirs') }),
      mine: p('one mine', 'two', 'three'),
      attemptBase: baseOf(base),
      saved: p('one mine', 'two', 'three theirs'),
      calls: ['PUT v3', 'GET', 'PUT v4'],
      copies: 0,
    },
    {
      case: 'another writer changed the same paragraph: mine in the note, theirs in a copy',
      server: note({ version: 4, content: p('one theirs', 'two', 'three') }),
      mine: p('one mine', 'two', 'three'),
      attemptBase: baseOf(base),
      saved: p('one mine', 'two', 'three'),
      calls: ['PUT v3', 'GET', 'PUT v4'],
      copies: 1,
    },
  ])('$case', async ({ server, mine, attemptBase, saved, calls, copies }) => {
    const s = fakeServer(server, versioned)
    const made: NoteCreate[] = []
    const attempt: SaveAttempt = { fields: { content: mine }, base: attemptBase }
    const result = await saveOverSeen(s.api, 'n', attempt, {
      keepCopy: async (c) => void made.push(c),
      textsOf: (v) => (v === base.version ? base : null),
    })
    expect(result.content).toBe(saved)
    expect(s.calls).toEqual(calls)
    expect(made).toHaveLength(copies)
    if (copies) expect(made[0].content).toBe(server.content)
  })

  it('an answer that does not hold what was sent is not taken as saved', async () => {
    const s = fakeServer(base, (_body, server) => note({ ...server, content: p('rewritten'), version: 4 }))
    const attempt: SaveAttempt = { fields: { content: p('mine') }, base: baseOf(base) }
    await expect(saveOverSeen(s.api, 'n', attempt, { keepCopy: async () => undefined })).rejects.toBeInstanceOf(UnexpectedReplyError)
  })

  it('a save whose answer is lost remembers its text, so the server holding it later is no other writer', async () => {
    const s = fakeServer(base, () => new TypeError('Failed to fetch'))
    const attempt: SaveAttempt = { fields: { content: p('mine') }, base: baseOf(base) }
    await expect(saveOverSeen(s.api, 'n', attempt, { keepCopy: async () => undefined })).rejects.toThrow('Failed to fetch')
    expect(attempt.base).toEqual(withSent(baseOf(base), { content: p('mine') }))
  })
})

describe('the copy that keeps the other side', () => {
  function copyServer() {
    const notes: Note[] = []
    let cutNextCreate = false
    const posts: unknown[] = []
    const puts: Array<{ id: string; body: unknown }> = []
    const api = {
      get: async () => notes,
      post: async (_path: string, body: NoteCreate) => {
        posts.push(body)
        const made = note({ ...body, id: `copy${notes.length + 1}`, created_at: new Date(Date.now() + notes.length).toISOString() } as Partial<Note>)
        notes.push(made)
        if (cutNextCreate) {
          cutNextCreate = false
          throw new TypeError('Failed to fetch')
        }
        return made
      },
      put: async (path: string, body: { content: string }) => {
        const id = decodeURIComponent(path.split('/').pop()!)
        puts.push({ id, body })
        const at = notes.findIndex((n) => n.id === id)
        if (at < 0) throw new ClientHttpError('HTTP 404', 404)
        notes[at] = { ...notes[at], content: body.content }
        return notes[at]
      },
    } as unknown as ApiClient
    const records = new Map<string, ConflictCopyRecord>()
    const keeping = { api, load: (id: string) => records.get(id) ?? null, save: (id: string, r: ConflictCopyRecord) => void records.set(id, r), knownNotes: () => [] }
    return { keeping, notes, posts, puts, cut: () => (cutNextCreate = true) }
  }
  const theirs = (content: string): NoteCreate => ({ title: 'T (conflicting copy 2026-12-18 07:00)', type: 'note', content, parent_id: null, icon: null })

  it('one copy per note: a later conflict puts the newer text into it', async () => {
    const s = copyServer()
    expect((await keepConflictCopy(s.keeping, 'n', theirs('<p>a</p>'))).made).toBe(true)
    const second = await keepConflictCopy(s.keeping, 'n', theirs('<p>b</p>'))
    expect(second.made).toBe(false)
    expect(s.notes.map((n) => n.content)).toEqual(['<p>b</p>'])
  })

  it('a create whose answer was lost is found again, not made twice', async () => {
    const s = copyServer()
    s.cut()
    await expect(keepConflictCopy(s.keeping, 'n', theirs('<p>a</p>'))).rejects.toThrow()
    await keepConflictCopy(s.keeping, 'n', theirs('<p>a2</p>'))
    expect(s.posts).toHaveLength(1)
    expect(s.notes.map((n) => n.content)).toEqual(['<p>a2</p>'])
  })

  it('a copy the user deleted meanwhile is made anew', async () => {
    const s = copyServer()
    await keepConflictCopy(s.keeping, 'n', theirs('<p>a</p>'))
    s.notes.splice(0)
    expect((await keepConflictCopy(s.keeping, 'n', theirs('<p>b</p>'))).made).toBe(true)
    expect(s.notes.map((n) => n.content)).toEqual(['<p>b</p>'])
  })
})
