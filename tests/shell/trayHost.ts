// The stand-in desktop panel (trayHost.py) as seen from a test: a
// StatusNotifier watcher and host on the session bus that registers the
// program's tray item and clicks it the way a panel does.

import { spawn, type ChildProcess } from 'node:child_process'
import { createInterface } from 'node:readline'
import { join } from 'node:path'

export interface TrayProps {
  title: string
  tooltip: string
  icons: [number, number, number][]
  menu: string
  itemIsMenu: boolean
}
export interface TrayMenuEntry {
  id: number
  label: string | null
  type: string
  enabled: boolean
}

export class TrayHost {
  private readonly pending: ((line: Record<string, unknown>) => void)[] = []
  private constructor(private readonly child: ChildProcess) {
    createInterface({ input: child.stdout! }).on('line', (line) => this.pending.shift()?.(JSON.parse(line)))
  }

  static async start(): Promise<TrayHost> {
    const child = spawn('/usr/bin/python3', [join(import.meta.dirname, 'trayHost.py')], {
      stdio: ['pipe', 'pipe', 'inherit'],
    })
    const host = new TrayHost(child)
    await new Promise<void>((resolve, reject) => {
      host.pending.push(() => resolve())
      child.on('exit', (code) => reject(new Error(`the tray host ended with ${code}`)))
    })
    return host
  }

  private request<T>(cmd: Record<string, unknown>): Promise<T> {
    return new Promise((resolve, reject) => {
      this.pending.push((answer) => (answer.ok ? resolve(answer.value as T) : reject(new Error(String(answer.error)))))
      this.child.stdin!.write(JSON.stringify(cmd) + '\n')
    })
  }

  items(): Promise<string[]> {
    return this.request({ cmd: 'items' })
  }
  props(): Promise<TrayProps> {
    return this.request({ cmd: 'props' })
  }
  menu(): Promise<TrayMenuEntry[]> {
    return this.request({ cmd: 'menu' })
  }
  /** A click on the menu entry with this label. */
  async choose(label: string): Promise<void> {
    const entry = (await this.menu()).find((e) => e.label === label)
    if (!entry) throw new Error(`no menu entry "${label}"`)
    await this.request({ cmd: 'click', id: entry.id })
  }
  /** A left click on the icon. */
  activate(): Promise<void> {
    return this.request({ cmd: 'activate' })
  }

  /** A right click on a panel that leaves the menu to the program. */
  contextMenu(): Promise<void> {
    return this.request({ cmd: 'context-menu' })
  }

  stop(): void {
    this.child.kill('SIGTERM')
  }
}
