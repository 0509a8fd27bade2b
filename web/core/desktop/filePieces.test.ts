import { describe, expect, it } from 'vitest'
import { readFileInPieces, READ_PIECE_BYTES, writeFileInPieces, WRITE_PIECE_CHARS } from './filePieces'
import { MemoryFileCommands } from './testing/memoryFileCommands'

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff

describe('writeFileInPieces', () => {
  it('sends bounded pieces, never between the halves of a character, and the file holds the text as UTF-8', async () => {
    const disk = new MemoryFileCommands()
    // One piece far longer than a message, with a character outside the BMP across each cut.
    const long = 'a'.repeat(WRITE_PIECE_CHARS - 1) + '😀' + 'é'.repeat(WRITE_PIECE_CHARS) + '😀'
    const pieces = ['{"x": "', long, '", "y": "ü"}']
    const wrote: number[] = []
    await writeFileInPieces('/home/u/b.json', pieces, (chars) => wrote.push(chars), disk.invoke)

    expect(disk.text('/home/u/b.json')).toBe(pieces.join(''))
    const writes = disk.calls.filter((c) => c.cmd === 'fs.write').map((c) => c.args)
    expect(writes.length).toBeGreaterThan(2)
    for (const { data } of writes) {
      const text = String(data)
      expect(text.length).toBeLessThanOrEqual(WRITE_PIECE_CHARS)
      expect(isHighSurrogate(text.charCodeAt(text.length - 1))).toBe(false)
    }
    expect(wrote.at(-1)).toBe(pieces.join('').length)
    expect(disk.calls.at(-1)?.cmd).toBe('resources.close')
    expect(disk.openCount()).toBe(0)
  })

  it('replaces an older file, and leaves it as it was when a write is refused', async () => {
    const disk = new MemoryFileCommands()
    disk.files.set('/home/u/b.json', new TextEncoder().encode('an older and longer file'))
    await writeFileInPieces('/home/u/b.json', ['new'], undefined, disk.invoke)
    expect(disk.text('/home/u/b.json')).toBe('new')

    disk.maxPieceBytes = 10
    await expect(writeFileInPieces('/home/u/b.json', ['ok', 'x'.repeat(11)], undefined, disk.invoke)).rejects.toBe('cannot write /home/u/b.json: too long a piece')
    expect(disk.openCount()).toBe(0)
    expect(disk.calls.at(-1)).toMatchObject({ cmd: 'resources.close', args: { discard: true } })
    expect(disk.text('/home/u/b.json')).toBe('new')
  })
})

describe('readFileInPieces', () => {
  it('reads the whole file in pieces of the given size, reports its progress and closes the file', async () => {
    const disk = new MemoryFileCommands()
    const bytes = new Uint8Array(2 * READ_PIECE_BYTES + 5).map((_, i) => i % 251)
    disk.files.set('/home/u/b.json', bytes)
    const got: Uint8Array[] = []
    const progress: [number, number][] = []
    await readFileInPieces('/home/u/b.json', (piece, read, size) => {
      got.push(Buffer.from(piece, 'base64'))
      progress.push([read, size])
    }, disk.invoke)
    expect(got.map((g) => g.length)).toEqual([READ_PIECE_BYTES, READ_PIECE_BYTES, 5])
    expect(Buffer.concat(got).equals(Buffer.from(bytes))).toBe(true)
    expect(progress.map(([read]) => read)).toEqual([READ_PIECE_BYTES, 2 * READ_PIECE_BYTES, bytes.length])
    expect(disk.openCount()).toBe(0)
  })

  it('fails on a file that ends early, and closes it when the taker fails', async () => {
    const disk = new MemoryFileCommands()
    disk.files.set('/home/u/b.json', new Uint8Array(READ_PIECE_BYTES + 10))
    const shrinking = async <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
      const answer = await disk.invoke<T>(cmd, args)
      // Cut short once the first piece is read.
      if (cmd === 'fs.read') disk.files.set('/home/u/b.json', new Uint8Array(READ_PIECE_BYTES))
      return answer
    }
    await expect(readFileInPieces('/home/u/b.json', () => {}, shrinking)).rejects.toBe('cannot read /home/u/b.json: the file changed while it was read')
    expect(disk.openCount()).toBe(0)

    await expect(readFileInPieces('/home/u/b.json', () => Promise.reject(new Error('stop')), disk.invoke)).rejects.toThrow('stop')
    expect(disk.openCount()).toBe(0)
  })
})
