import { describe, expect, it } from 'vitest'
import { readFileInChunks, READ_CHUNK_BYTES, writeBytesInChunks, writeFileInChunks, WRITE_CHUNK_BYTES, WRITE_CHUNK_CHARS } from './fileChunks'
import { MemoryFileCommands } from './testing/memoryFileCommands'
import type { ShellCall } from '../shell/shellCommands'

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff

describe('writeFileInChunks', () => {
  it('sends bounded chunks, never between the halves of a character, and the file holds the text as UTF-8', async () => {
    const disk = new MemoryFileCommands()
    // One part far longer than a message, with a character outside the BMP across each cut.
    const long = 'a'.repeat(WRITE_CHUNK_CHARS - 1) + '😀' + 'é'.repeat(WRITE_CHUNK_CHARS) + '😀'
    const parts = ['{"x": "', long, '", "y": "ü"}']
    const wrote: number[] = []
    await writeFileInChunks('/home/u/b.json', parts, (chars) => wrote.push(chars), disk.invoke)

    expect(disk.text('/home/u/b.json')).toBe(parts.join(''))
    const writes = disk.calls.filter((c) => c.cmd === 'fs.write').map((c) => c.args)
    expect(writes.length).toBeGreaterThan(2)
    for (const { data } of writes) {
      const text = String(data)
      expect(text.length).toBeLessThanOrEqual(WRITE_CHUNK_CHARS)
      expect(isHighSurrogate(text.charCodeAt(text.length - 1))).toBe(false)
    }
    expect(wrote.at(-1)).toBe(parts.join('').length)
    expect(disk.calls.at(-1)?.cmd).toBe('resources.close')
    expect(disk.openCount()).toBe(0)
  })

  it('replaces an older file, and leaves it as it was when a write is refused', async () => {
    const disk = new MemoryFileCommands()
    disk.files.set('/home/u/b.json', new TextEncoder().encode('an older and longer file'))
    await writeFileInChunks('/home/u/b.json', ['new'], undefined, disk.invoke)
    expect(disk.text('/home/u/b.json')).toBe('new')

    disk.maxPieceBytes = 10
    await expect(writeFileInChunks('/home/u/b.json', ['ok', 'x'.repeat(11)], undefined, disk.invoke)).rejects.toBe('cannot write /home/u/b.json: too long a piece')
    expect(disk.openCount()).toBe(0)
    expect(disk.calls.at(-1)).toMatchObject({ cmd: 'resources.close', args: { discard: true } })
    expect(disk.text('/home/u/b.json')).toBe('new')
  })
})

describe('writeBytesInChunks', () => {
  it('writes every byte as it is, in bounded chunks, and an empty file too', async () => {
    const disk = new MemoryFileCommands()
    const bytes = new Uint8Array(WRITE_CHUNK_BYTES + 7).map((_, i) => (i * 31 + (i >> 8)) & 0xff)
    await writeBytesInChunks('/home/u/Downloads/scan.bin', new Blob([bytes]), disk.invoke)
    // Compared whole: an element-wise comparison of megabytes takes long.
    expect(Buffer.compare(disk.files.get('/home/u/Downloads/scan.bin')!, bytes)).toBe(0)
    const writes = disk.calls.filter((c) => c.cmd === 'fs.write').map((c) => c.args)
    expect(writes.map((w) => [w.offset, w.encoding])).toEqual([
      [0, 'base64'],
      [WRITE_CHUNK_BYTES, 'base64'],
    ])
    expect(disk.openCount()).toBe(0)

    await writeBytesInChunks('/home/u/Downloads/empty.bin', new Blob([]), disk.invoke)
    expect(disk.files.get('/home/u/Downloads/empty.bin')).toEqual(new Uint8Array(0))
  })

  it('leaves an older file as it was when a write is refused', async () => {
    const disk = new MemoryFileCommands()
    disk.files.set('/home/u/Downloads/scan.bin', new Uint8Array([1, 2, 3]))
    const refusing: ShellCall = async (cmd, ...args) => {
      if (cmd === 'fs.write') throw 'cannot write /home/u/Downloads/scan.bin: No space left on device'
      return disk.invoke(cmd, ...args)
    }
    await expect(writeBytesInChunks('/home/u/Downloads/scan.bin', new Blob(['new']), refusing)).rejects.toContain('No space left')
    expect(disk.files.get('/home/u/Downloads/scan.bin')).toEqual(new Uint8Array([1, 2, 3]))
    expect(disk.openCount()).toBe(0)
  })
})

describe('readFileInChunks', () => {
  it('reads the whole file in chunks of the given size, reports its progress and closes the file', async () => {
    const disk = new MemoryFileCommands()
    const bytes = new Uint8Array(2 * READ_CHUNK_BYTES + 5).map((_, i) => i % 251)
    disk.files.set('/home/u/b.json', bytes)
    const got: Uint8Array[] = []
    const progress: [number, number][] = []
    await readFileInChunks('/home/u/b.json', (chunk, read, size) => {
      got.push(Buffer.from(chunk, 'base64'))
      progress.push([read, size])
    }, disk.invoke)
    expect(got.map((g) => g.length)).toEqual([READ_CHUNK_BYTES, READ_CHUNK_BYTES, 5])
    expect(Buffer.concat(got).equals(Buffer.from(bytes))).toBe(true)
    expect(progress.map(([read]) => read)).toEqual([READ_CHUNK_BYTES, 2 * READ_CHUNK_BYTES, bytes.length])
    expect(disk.openCount()).toBe(0)
  })

  it('fails on a file that ends early, and closes it when the taker fails', async () => {
    const disk = new MemoryFileCommands()
    disk.files.set('/home/u/b.json', new Uint8Array(READ_CHUNK_BYTES + 10))
    const shrinking: ShellCall = async (cmd, ...args) => {
      const answer = await disk.invoke(cmd, ...args)
      // Cut short once the first chunk is read.
      if (cmd === 'fs.read') disk.files.set('/home/u/b.json', new Uint8Array(READ_CHUNK_BYTES))
      return answer
    }
    await expect(readFileInChunks('/home/u/b.json', () => {}, shrinking)).rejects.toBe('cannot read /home/u/b.json: the file changed while it was read')
    expect(disk.openCount()).toBe(0)

    await expect(readFileInChunks('/home/u/b.json', () => Promise.reject(new Error('stop')), disk.invoke)).rejects.toThrow('stop')
    expect(disk.openCount()).toBe(0)
  })
})
