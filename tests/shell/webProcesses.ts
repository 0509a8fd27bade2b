// The engine's web processes of a running program, read from /proc.
import { readdirSync, readFileSync } from 'node:fs'

interface ProcessInfo {
  pid: number
  parent: number
  name: string
  started: number
}

function processes(): ProcessInfo[] {
  const found: ProcessInfo[] = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      // The name is in parentheses and may hold spaces; the fields after it are plain.
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      found.push({ pid: Number(entry), parent: Number(fields[1]), name, started: Number(fields[19]) })
    } catch {
      // ended meanwhile
    }
  }
  return found
}

/** The web processes below `pid` (the sandbox puts launchers between), oldest first. */
export function webProcessesOf(pid: number): ProcessInfo[] {
  const all = processes()
  const below = new Set([pid])
  for (let grown = true; grown; ) {
    grown = false
    for (const p of all) {
      if (below.has(p.parent) && !below.has(p.pid)) {
        below.add(p.pid)
        grown = true
      }
    }
  }
  return all.filter((p) => below.has(p.pid) && p.name.startsWith('WebKitWebProces')).sort((a, b) => a.started - b.started)
}
