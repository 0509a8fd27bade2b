// An in-memory notes server behind the ApiClient interface, for the unit
// tests of the stores: versions, 409 on a stale one, a request log, faults,
// and requests that can be held back to interleave them with other work.
import type { ApiClient } from '@/core/client/apiClient'
import { ClientHttpError } from '@/core/client/httpError'
import { buildLocalNote, type Note, type Tag } from '../noteRecords'

export interface Call {
  method: string
  path: string
  body?: unknown
  /** The request's time-out waits for each piece of the answer, not the whole. */
  longBody?: true
}

type Fault = { match: (c: Call) => boolean; error: () => unknown; times: number }
type Hold = { match: (c: Call) => boolean; release: Promise<void> }

export const httpError = (status: number, error = `HTTP ${status}`) =>
  new ClientHttpError(`HTTP ${status}`, status, { error })
export const networkError = () => new TypeError('Failed to fetch')

let clock = Date.UTC(2026, 0, 1)
const stamp = () => new Date((clock += 1000)).toISOString()

/** A note as the server sends it: a local note's defaults, owned, with the given fields. */
export function serverNote(fields: Partial<Note> & { id: string }): Note {
  const time = stamp()
  return { ...buildLocalNote({ title: '', type: 'note' }), user_id: 'u1', created_at: time, updated_at: time, ...fields }
}

const matcher = (spec: string) => {
  const [method, path] = spec.split(' ')
  return (c: Call) => c.method === method && (path.endsWith('*') ? c.path.startsWith(path.slice(0, -1)) : c.path === path)
}

export function fakeNotesApi(initial: Note[] = []) {
  const notes = new Map(initial.map((n) => [n.id, { ...n }]))
  const tags = new Map<string, Tag>()
  const calls: Call[] = []
  const faults: Fault[] = []
  const holds: Hold[] = []
  let nextId = 1

  const found = (id: string) => {
    const note = notes.get(decodeURIComponent(id))
    if (!note) throw httpError(404, 'Note not found')
    return note
  }
  const touched = (note: Note) => ({ ...note, version: note.version + 1, updated_at: stamp() })

  function answer(c: Call): unknown {
    const [path] = c.path.split('?')
    const parts = path.split('/').slice(3) // after /api/notes or /api/tags
    const body = (c.body ?? {}) as Record<string, unknown>
    if (path.startsWith('/api/tags')) {
      if (c.method === 'GET' && parts.length === 0) return [...tags.values()]
      if (c.method === 'POST') {
        const tag = { id: `tag-${nextId++}`, name: String(body.name), color: (body.color as string) ?? null }
        tags.set(tag.id, tag)
        return tag
      }
      if (c.method === 'GET' && parts[1] === 'notes') return []
      if (c.method === 'PUT') return { id: parts[0], name: body.name, color: body.color ?? null }
      return {}
    }
    if (c.method === 'GET' && parts.length === 0) return [...notes.values()]
    if (c.method === 'GET' && parts[0] === 'inbox') {
      const inbox = [...notes.values()].find((n) => n.is_default) ?? serverNote({ id: 'inbox', type: 'folder', is_default: true, title: 'Inbox' })
      // Made when first needed, as the server does.
      notes.set(inbox.id, inbox)
      return inbox
    }
    if (c.method === 'GET' && parts[0] === 'trash') return []
    if (c.method === 'POST' && parts.length === 0) {
      const note = serverNote({
        id: `new-${nextId++}`,
        title: body.title as string,
        type: body.type as Note['type'],
        content: (body.content as string) ?? '',
        parent_id: (body.parent_id as string) ?? null,
        icon: (body.icon as string) ?? null,
      })
      if (note.parent_id !== null && notes.get(note.parent_id)?.type !== 'folder') throw httpError(400, 'Parent folder not found')
      notes.set(note.id, note)
      return note
    }
    if (parts[1] === 'tags') return c.method === 'GET' ? [...tags.values()] : {}
    const note = found(parts[0])
    if (c.method === 'GET' && parts.length === 1) return { ...note, tags: [] }
    if (c.method === 'PUT') {
      if (typeof body.version === 'number' && body.version !== note.version) throw httpError(409, 'Version conflict')
      const { version: _v, ...fields } = body
      const saved = touched({ ...note, ...fields } as Note)
      notes.set(saved.id, saved)
      return saved
    }
    if (c.method === 'PATCH' && parts[1] === 'move') {
      const moved = touched({ ...note, parent_id: (body.parent_id as string) ?? null })
      notes.set(moved.id, moved)
      return moved
    }
    if (c.method === 'PATCH' && parts[1] === 'share') {
      const shared = touched({ ...note, is_public: body.is_public === true, share_token: 'tok' })
      notes.set(shared.id, shared)
      return shared
    }
    if (c.method === 'PATCH' && parts[1] === 'restore') {
      const restored = touched(note)
      notes.set(restored.id, restored)
      return restored
    }
    if (c.method === 'GET' && parts[1] === 'tree') return { ...note, children: [] }
    if (c.method === 'DELETE') {
      notes.delete(note.id)
      return {}
    }
    throw httpError(404, 'Not found')
  }

  async function handle(method: string, path: string, body?: unknown, longBody?: boolean): Promise<unknown> {
    const call: Call = body === undefined ? { method, path } : { method, path, body: structuredClone(body) }
    if (longBody) call.longBody = true
    calls.push(call)
    const hold = holds.find((h) => h.match(call))
    if (hold) {
      holds.splice(holds.indexOf(hold), 1)
      await hold.release
    }
    const fault = faults.find((f) => f.match(call) && f.times > 0)
    if (fault) {
      fault.times -= 1
      throw fault.error()
    }
    return structuredClone(answer(call))
  }

  const api: ApiClient = {
    get: (path, params, options) => handle('GET', params ? `${path}?${new URLSearchParams(params)}` : path, undefined, options?.longBody) as never,
    post: (path, body) => handle('POST', path, body) as never,
    put: (path, body) => handle('PUT', path, body) as never,
    patch: (path, body) => handle('PATCH', path, body) as never,
    del: (path) => handle('DELETE', path) as never,
    upload: () => Promise.reject(new Error('not used')),
    getBlob: () => Promise.reject(new Error('not used')),
  }

  return {
    api,
    notes,
    tags,
    calls,
    /** The requests that were sent, as "METHOD path". */
    sent: () => calls.map((c) => `${c.method} ${c.path}`),
    /** Fails the next `times` requests that match "METHOD /path" (a trailing * matches a prefix). */
    fail(spec: string, error: () => unknown, times = Infinity) {
      faults.push({ match: matcher(spec), error, times })
    },
    /** Every request fails as the network does, until `heal`. */
    down() {
      faults.push({ match: () => true, error: networkError, times: Infinity })
    },
    heal() {
      faults.length = 0
    },
    /** Holds the next matching request back until the returned function is called. */
    hold(spec: string): () => void {
      let release!: () => void
      holds.push({ match: matcher(spec), release: new Promise<void>((r) => (release = r)) })
      return release
    },
  }
}

export type FakeNotesApi = ReturnType<typeof fakeNotesApi>
