// A stand-in for the native shell inside Chromium: the page's bridge finds
// the same message handler it finds in the shell, and the commands land
// here, in the test. The credential store outlives page reloads, so a
// sign-in survives them as it does in the program, and tests can read it
// or make it refuse.

export type CommandHandler = (args: Record<string, unknown>) => unknown

export class FakeShell {
  /** The credential store: entry name -> text. */
  readonly credentials = new Map<string, string>()
  /** Commands received, in order. */
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = []
  /** Make the credential store refuse reads, writes or removals. */
  readonly refuse = { read: false, write: false, remove: false }
  private readonly handlers = new Map<string, CommandHandler>()

  constructor() {
    const locked = () => new Error('The credential store is locked')
    this.on('token.read', ({ entry }) => {
      if (this.refuse.read) throw locked()
      return this.credentials.get(String(entry)) ?? null
    })
    this.on('token.write', ({ entry, value }) => {
      if (this.refuse.write) throw locked()
      this.credentials.set(String(entry), String(value))
    })
    this.on('token.remove', ({ entry }) => {
      if (this.refuse.remove) throw locked()
      this.credentials.delete(String(entry))
    })
    for (const cmd of ['event.listen', 'event.unlisten', 'event.emit']) this.on(cmd, () => null)
    this.on('app.version', () => '0.1.9')
    this.on('quit_ready', () => null)
  }

  /** Adds or replaces the handler of a command. */
  on(cmd: string, handler: CommandHandler): void {
    this.handlers.set(cmd, handler)
  }

  /** Answers one message of the page: the reply is a JSON text; failures reject with their text. */
  async handle(text: string): Promise<string> {
    const { cmd, args } = JSON.parse(text) as { cmd: string; args: Record<string, unknown> }
    this.calls.push({ cmd, args })
    const handler = this.handlers.get(cmd)
    if (!handler) throw new Error(`Unknown command: ${cmd}`)
    return JSON.stringify((await handler(args)) ?? null)
  }
}

/** Runs in the page before its own scripts: installs the message handler. */
export const FAKE_SHELL_SCRIPT = `
  window.webkit = { messageHandlers: { quorin: { postMessage: (text) => window.__quorinFakeShell(text) } } }
`
