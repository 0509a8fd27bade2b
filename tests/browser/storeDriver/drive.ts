// The test side of the store driver page: calls its operations, and keeps
// the model of a scripted session (what the user did and what the stores
// answered) to hold the server and the local state against.
import type { Page } from 'playwright-core'

/* eslint-disable @typescript-eslint/no-explicit-any -- an operation answers with its own record, read field by field by each test */
export interface Outcome<T = any> {
  ok?: T
  error?: string
  status?: number | null
}

interface DriverWindow {
  __quorinDriver: { ready: Promise<void>; call(name: string, args: unknown[]): Promise<Outcome> }
}

/** One operation of the page; resolves with its outcome, failures included. */
export function attempt<T = any>(page: Page, name: string, ...args: unknown[]): Promise<Outcome<T>> {
  return page.evaluate(
    ([n, a]) => (window as unknown as DriverWindow).__quorinDriver.call(n as string, a as unknown[]),
    [name, args] as const,
  ) as Promise<Outcome<T>>
}

/** One operation of the page; a failure throws. */
export async function call<T = any>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  const outcome = await attempt<T>(page, name, ...args)
  if (outcome.error !== undefined) throw Object.assign(new Error(`${name}: ${outcome.error}`), { status: outcome.status })
  return outcome.ok as T
}

export async function driverReady(page: Page): Promise<void> {
  await page.waitForFunction(() => Boolean((window as unknown as Partial<DriverWindow>).__quorinDriver))
  await page.evaluate(() => (window as unknown as DriverWindow).__quorinDriver.ready)
}

export interface NoteRecord {
  id: string
  title: string
  content: string
  parent_id: string | null
  type: 'note' | 'folder'
  is_pinned: boolean
}

export interface DriverState {
  user: string | null
  notes: NoteRecord[]
  offline: boolean
  queue: { action: string; noteId: string }[]
  refused: unknown[]
}

export interface Expected {
  title: string
  content: string
  type: 'note' | 'folder'
  is_pinned: boolean
  /** The logical name of the notebook, or null at the top level. */
  parent: string | null
}

/**
 * A scripted session: notes go by logical names; `ids` holds the id each
 * call answered with (a temporary one when the server could not be reached),
 * and later calls use it, as a page that keeps a note's address does.
 */
export class Session {
  readonly ids = new Map<string, string>()
  readonly model = new Map<string, Expected>()
  /** Notes whose move failed without an answer: it may have happened. */
  readonly uncertainMoves = new Map<string, string | null>()
  operations = 0
  movesRefused = 0

  constructor(public page: Page) {}

  /** Takes a note the client already lists into the model. */
  know(name: string, note: NoteRecord, parent: string | null): void {
    this.ids.set(name, note.id)
    this.model.set(name, { title: note.title, content: note.content, type: note.type, is_pinned: note.is_pinned, parent })
  }

  async create(name: string, fields: { title: string; type: 'note' | 'folder'; content?: string; parent?: string }): Promise<void> {
    this.operations += 1
    const body: Record<string, unknown> = { title: fields.title, type: fields.type }
    if (fields.content !== undefined) body.content = fields.content
    if (fields.parent) body.parent_id = this.ids.get(fields.parent)
    const note = await call<NoteRecord>(this.page, 'createNote', body)
    this.ids.set(name, note.id)
    this.model.set(name, {
      title: fields.title,
      content: fields.content ?? '',
      type: fields.type,
      is_pinned: false,
      parent: fields.parent ?? null,
    })
  }

  /** A save; the model takes what the store answered (the saved, the merged or, after a conflict, the server's copy). */
  async edit(name: string, patch: { title?: string; content?: string; is_pinned?: boolean }): Promise<void> {
    this.operations += 1
    const note = await call<NoteRecord | null>(this.page, 'updateNote', this.ids.get(name), patch)
    if (!note) throw new Error(`the save of ${name} kept nothing`)
    const expected = this.model.get(name)!
    Object.assign(expected, { title: note.title, content: note.content, is_pinned: note.is_pinned })
  }

  /** A move needs the server: when it fails, it is reported and (as a rule) nothing moved. */
  async move(name: string, parent: string | null): Promise<void> {
    this.operations += 1
    const outcome = await attempt(this.page, 'moveNote', this.ids.get(name), parent ? this.ids.get(parent) : null)
    if (outcome.error === undefined) {
      this.model.get(name)!.parent = parent
      return
    }
    this.movesRefused += 1
    // No answer at all: the server may have moved it anyway.
    if (outcome.status === null) this.uncertainMoves.set(name, parent)
  }
}

interface ServerNote extends NoteRecord {
  user_id: string
  deleted_at: string | null
}

export interface Verdict {
  onServer: number
  expected: number
  duplicated: string[]
  lost: string[]
  unexpected: string[]
  staleEdits: string[]
  localMatchesServer: boolean
  tempIdsLeft: number
  queueLeft: number
}

/** Holds the server's notes of a user and the local state against the session's model. */
export function verdict(session: Session, serverNotes: ServerNote[], state: DriverState): Verdict {
  const live = serverNotes.filter((n) => !n.deleted_at)
  const titleOf = new Map(live.map((n) => [n.id, n.title]))
  const nameOfTitle = new Map([...session.model].map(([name, e]) => [e.title, name]))
  const duplicated: string[] = []
  const lost: string[] = []
  const staleEdits: string[] = []
  for (const [name, expected] of session.model) {
    const found = live.filter((n) => n.title === expected.title && n.type === expected.type)
    if (found.length === 0) lost.push(name)
    if (found.length > 1) duplicated.push(name)
    if (found.length !== 1) continue
    const [note] = found
    const parent = note.parent_id === null ? null : (nameOfTitle.get(titleOf.get(note.parent_id) ?? '') ?? '?')
    const parentOk =
      parent === expected.parent || (session.uncertainMoves.has(name) && parent === session.uncertainMoves.get(name))
    if (note.content !== expected.content || note.is_pinned !== expected.is_pinned || !parentOk) staleEdits.push(name)
  }
  const titles = new Set([...session.model.values()].map((e) => e.title))
  const unexpected = live.filter((n) => !titles.has(n.title)).map((n) => n.title)

  const shape = (n: NoteRecord) => JSON.stringify([n.id, n.title, n.content, n.parent_id, n.type, n.is_pinned])
  const local = state.notes.map(shape).sort()
  const server = live.map(shape).sort()
  return {
    onServer: live.length,
    expected: session.model.size,
    duplicated,
    lost,
    unexpected,
    staleEdits,
    localMatchesServer: JSON.stringify(local) === JSON.stringify(server),
    tempIdsLeft: state.notes.filter((n) => n.id.startsWith('temp_')).length,
    queueLeft: state.queue.length,
  }
}
