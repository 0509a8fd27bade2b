import { afterEach, describe, expect, it, vi } from 'vitest'
import { BackupReader, NOT_UTF8 } from './backupReader'
import { readBackupFile } from './backupReading'
import { MemoryFileCommands } from '@/core/desktop/testing/memoryFileCommands'
import { READ_CHUNK_BYTES } from '@/core/desktop/fileChunks'

const utf8 = (text: string) => new TextEncoder().encode(text)
const file = (title: string) => JSON.stringify({ notes: [{ id: 'a', title, content: '<p>x</p>' }] })

/** The reader's outcome for the bytes cut into the given pieces: the first title, or the error. */
function read(pieces: Uint8Array[]): string {
  const reader = new BackupReader()
  try {
    for (const piece of pieces) reader.add(piece)
    return reader.finish().notes[0].title
  } catch (e) {
    return e instanceof SyntaxError ? 'SyntaxError' : (e as Error).message
  }
}

describe('BackupReader', () => {
  const whole = utf8(file('Café 😀'))
  const inEmoji = whole.indexOf(0xf0) + 2
  const inE = whole.indexOf(0xc3) + 1
  it.each([
    ['one piece', [whole], 'Café 😀'],
    ['a character of two bytes split across two pieces', [whole.slice(0, inE), whole.slice(inE)], 'Café 😀'],
    ['a character of four bytes split across three pieces', [whole.slice(0, inEmoji - 1), whole.slice(inEmoji - 1, inEmoji + 1), whole.slice(inEmoji + 1)], 'Café 😀'],
    ['a byte-order mark at the start', [Uint8Array.of(0xef, 0xbb, 0xbf), whole], 'Café 😀'],
    ['a byte-order mark split across pieces', [Uint8Array.of(0xef), Uint8Array.of(0xbb), Uint8Array.of(0xbf, ...whole.slice(0, 3)), whole.slice(3)], 'Café 😀'],
    ['a file of part of a byte-order mark', [Uint8Array.of(0xef, 0xbb)], NOT_UTF8],
    ['a file cut inside a character', [whole.slice(0, inEmoji)], NOT_UTF8],
    ['a file cut between characters', [whole.slice(0, inE - 1)], 'SyntaxError'],
    ['bytes that are no UTF-8', [whole.slice(0, 10), Uint8Array.of(0xff, 0xfe), whole.slice(10)], NOT_UTF8],
    ['Latin-1 text', [Uint8Array.from(file('Caf\u00e9'), (c) => c.charCodeAt(0))], NOT_UTF8],
  ])('%s', (_name, pieces, expected) => {
    expect(read(pieces)).toBe(expected)
  })
})

/**
 * The reading worker's module run on this thread behind a Worker-shaped
 * object, its messages delivered as tasks; counts the pieces it holds that
 * it has not answered yet.
 */
async function inProcessWorker() {
  const scope: { onmessage: ((e: { data: unknown }) => void) | null; postMessage: (m: unknown) => void } = { onmessage: null, postMessage: () => {} }
  vi.stubGlobal('self', scope)
  vi.stubGlobal('Worker', class {})
  vi.resetModules()
  await import('./backupRead.worker')
  const state = { waiting: 0, mostWaiting: 0 }
  const worker = {
    onmessage: null as ((e: { data: unknown }) => void) | null,
    onerror: null,
    postMessage(data: { piece?: string }) {
      if (data.piece !== undefined) state.mostWaiting = Math.max(state.mostWaiting, ++state.waiting)
      setTimeout(() => scope.onmessage!({ data }))
    },
    terminate() {},
  }
  scope.postMessage = (reply) => {
    if (typeof reply === 'object' && reply !== null && 'parsed' in reply) state.waiting--
    setTimeout(() => worker.onmessage?.({ data: reply }))
  }
  return { start: () => worker as unknown as Worker, state }
}

describe('readBackupFile', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
  })

  it('in a worker: the same plan as on this thread, progress as pieces are parsed, one piece read ahead at most', async () => {
    const disk = new MemoryFileCommands()
    const notes = Array.from({ length: 40 }, (_, i) => ({ id: `n${i}`, title: `Ü${i}`, content: '😀'.repeat(30_000 + i), tags: [{ id: 't' }] }))
    const bytes = utf8(JSON.stringify({ notes: [...notes, 'junk'], notes2: 1, tags: [{ id: 't', name: 'Tag' }, { id: 'nameless' }] }))
    disk.files.set('/home/u/b.json', bytes)
    const here = await readBackupFile('/home/u/b.json', () => {}, undefined, disk.invoke)
    const { start, state } = await inProcessWorker()
    const progress: number[] = []
    const plan = await readBackupFile('/home/u/b.json', (read) => progress.push(read), start, disk.invoke)
    expect(plan).toEqual(here)
    expect(plan.notes).toHaveLength(40)
    expect(plan.skipped).toBe(2)
    expect(progress).toEqual(Array.from({ length: Math.ceil(bytes.length / READ_CHUNK_BYTES) }, (_, i) => Math.min(bytes.length, (i + 1) * READ_CHUNK_BYTES)))
    expect(state.mostWaiting).toBeLessThanOrEqual(2)
    expect(disk.openCount()).toBe(0)
  })

  // A few pieces with notes cut across them show what a backup of any size
  // does; the large file is timed in bench/settings/backup.mjs.
  it('in a worker: reads a backup of several pieces, notes cut across them, with progress for every piece', async () => {
    const content = '<p>' + 'x'.repeat(50 * 1024) + '</p>'
    const entries = Array.from({ length: 150 }, (_, i) => JSON.stringify({ id: `n${i}`, title: `T${i}`, content, parent_id: null }))
    const disk = new MemoryFileCommands()
    disk.files.set('/home/u/large.json', utf8(`{"notes": [${entries.join(',')}], "tags": []}`))
    const size = disk.files.get('/home/u/large.json')!.length
    expect(size).toBeGreaterThan(3 * READ_CHUNK_BYTES)
    const { start } = await inProcessWorker()
    const progress: number[] = []
    const plan = await readBackupFile('/home/u/large.json', (read) => progress.push(read), start, disk.invoke)
    expect(plan.notes).toHaveLength(150)
    expect(plan.notes[149]).toMatchObject({ id: 'n149', content })
    expect(progress).toHaveLength(Math.ceil(size / READ_CHUNK_BYTES))
  })

  it('in a worker: stops reading at the first piece that is not JSON, and says why', async () => {
    const disk = new MemoryFileCommands()
    const bytes = utf8('{"notes": [x' + ' '.repeat(3 * READ_CHUNK_BYTES))
    disk.files.set('/home/u/bad.json', bytes)
    const { start } = await inProcessWorker()
    await expect(readBackupFile('/home/u/bad.json', () => {}, start, disk.invoke)).rejects.toThrow(/^This file is not a Quorin backup/)
    expect(disk.calls.filter((c) => c.cmd === 'fs.read').length).toBeLessThan(3)
    expect(disk.openCount()).toBe(0)
  })

  it('makes the plan of a file of several pieces and reports how far it has read', async () => {
    const disk = new MemoryFileCommands()
    const notes = Array.from({ length: 60 }, (_, i) => ({ id: `n${i}`, title: `Ü${i}`, content: '😀'.repeat(20_000) }))
    const text = JSON.stringify({ notes, tags: [{ id: 't', name: 'Tag' }] })
    disk.files.set('/home/u/b.json', utf8(text))
    const progress: number[] = []
    const plan = await readBackupFile('/home/u/b.json', (read) => progress.push(read), undefined, disk.invoke)
    expect(plan.notes.map((n) => n.title)).toEqual(notes.map((n) => n.title))
    expect(plan.notes[59].content).toBe(notes[59].content)
    expect(plan.tags).toEqual([{ id: 't', name: 'Tag', color: null }])
    expect(progress.length).toBeGreaterThan(2)
    expect(progress.at(-1)).toBe(utf8(text).length)
    expect(progress[0]).toBe(READ_CHUNK_BYTES)
  })

  it('names the file that is not UTF-8 and closes it', async () => {
    const disk = new MemoryFileCommands()
    disk.files.set('/home/u/latin.json', Uint8Array.from(file('Caf\u00e9'), (c) => c.charCodeAt(0)))
    await expect(readBackupFile('/home/u/latin.json', () => {}, undefined, disk.invoke)).rejects.toThrow(`cannot read /home/u/latin.json: ${NOT_UTF8}`)
    expect(disk.openCount()).toBe(0)
  })
})
