import { describe, expect, it } from 'vitest'
import { BackupReader, NOT_UTF8 } from './backupReader'
import { readBackupFile } from './backupReading'
import { MemoryFileCommands } from '@/core/desktop/testing/memoryFileCommands'
import { READ_PIECE_BYTES } from '@/core/desktop/filePieces'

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
    ['a file cut inside a character', [whole.slice(0, inEmoji)], NOT_UTF8],
    ['a file cut between characters', [whole.slice(0, inE - 1)], 'SyntaxError'],
    ['bytes that are no UTF-8', [whole.slice(0, 10), Uint8Array.of(0xff, 0xfe), whole.slice(10)], NOT_UTF8],
    ['Latin-1 text', [Uint8Array.from(file('Caf\u00e9'), (c) => c.charCodeAt(0))], NOT_UTF8],
  ])('%s', (_name, pieces, expected) => {
    expect(read(pieces)).toBe(expected)
  })
})

describe('readBackupFile', () => {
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
    expect(progress[0]).toBe(READ_PIECE_BYTES)
  })

  it('names the file that is not UTF-8 and closes it', async () => {
    const disk = new MemoryFileCommands()
    disk.files.set('/home/u/latin.json', Uint8Array.from(file('Caf\u00e9'), (c) => c.charCodeAt(0)))
    await expect(readBackupFile('/home/u/latin.json', () => {}, undefined, disk.invoke)).rejects.toThrow(`cannot read /home/u/latin.json: ${NOT_UTF8}`)
    expect(disk.openCount()).toBe(0)
  })
})
