// The shell's piece-wise file commands over files held in memory, for tests
// on Node (unit tests, and the stand-in shell of the browser tests). They
// keep the shell's rules that the page relies on: bytes out as base64, text
// in stored as UTF-8 (or bytes in as base64), no holes, numbers good until closed, and a written
// file replacing the old one only when it is closed without `discard`.
import { Buffer } from 'node:buffer'
import type { ShellCall } from '../../shell/shellCommands'

export class MemoryFileCommands {
  /** Files by path, as bytes. */
  readonly files = new Map<string, Uint8Array>()
  /** Every command's name and arguments, in order. */
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = []
  /** Largest piece the shell accepts. */
  maxPieceBytes = 8 * 1024 * 1024
  private readonly open = new Map<number, { path: string; writing: boolean; written: Buffer }>()
  private nextRid = 1

  /** The text of a file, decoded as UTF-8. */
  text(path: string): string | undefined {
    const bytes = this.files.get(path)
    return bytes && Buffer.from(bytes).toString('utf8')
  }

  openCount(): number {
    return this.open.size
  }

  /** Answers one command as the shell would, or undefined for a command that is not a file one. */
  handle(cmd: string, args: Record<string, unknown>): unknown {
    if (!['fs.open', 'fs.read', 'fs.write', 'resources.close'].includes(cmd)) return undefined
    this.calls.push({ cmd, args })
    if (cmd === 'fs.open') {
      const path = String(args.path)
      const writing = args.write === true
      if (!writing && !this.files.has(path)) throw `cannot read ${path}: No such file or directory`
      const rid = this.nextRid++
      this.open.set(rid, { path, writing, written: Buffer.alloc(0) })
      return { rid, size: writing ? 0 : this.files.get(path)!.length }
    }
    const file = this.open.get(Number(args.rid))
    if (!file) throw `no open file numbered ${String(args.rid)} in this window`
    if (cmd === 'resources.close') {
      this.open.delete(Number(args.rid))
      if (file.writing && args.discard !== true) this.files.set(file.path, new Uint8Array(file.written))
      return null
    }
    const offset = Number(args.offset)
    if (cmd === 'fs.read') {
      if (file.writing) throw `cannot read ${file.path}: it was opened for writing`
      const bytes = this.files.get(file.path)!
      // A view, not a copy: a test file may be a hundred megabytes.
      const all = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length)
      const length = Number(args.length)
      if (length > this.maxPieceBytes) throw `cannot read ${file.path}: too long a piece`
      return all.subarray(offset, offset + length).toString('base64')
    }
    if (!file.writing) throw `cannot write ${file.path}: it was opened for reading`
    const all = file.written
    const data = Buffer.from(String(args.data), args.encoding === 'base64' ? 'base64' : 'utf8')
    if (data.length > this.maxPieceBytes) throw `cannot write ${file.path}: too long a piece`
    if (offset > all.length) throw `cannot write ${file.path}: a piece must start at or before the end written so far`
    file.written = Buffer.concat([all.subarray(0, offset), data, all.subarray(Math.min(all.length, offset + data.length))])
    return file.written.length
  }

  /** A callShell for the page's side, answering through `handle`. */
  invoke: ShellCall = async (name, ...args) => {
    const [given] = args as unknown[]
    const answer = this.handle(name, (given ?? {}) as Record<string, unknown>)
    if (answer === undefined) throw `unknown command: ${name}`
    // As through the bridge: a JSON text each way.
    return JSON.parse(JSON.stringify(answer))
  }
}
