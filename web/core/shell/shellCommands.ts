// The commands of the native shell that the pages call, each with its
// arguments and its answer, and callShell, the one way to call them. The
// shell declares each command once, in its command table; a test holds the
// names here against the list that the shell's build writes from that
// table, so a command renamed or dropped on one side fails the tests rather
// than a user's click.
import { invoke } from './bridge'

/** A file dialog's filter: a name and extensions without the dot. */
export interface FileFilter {
  name: string
  extensions: string[]
}

/** The sign-in entries the shell keeps in the system credential store. */
export type CredentialEntry = 'access_token' | 'refresh_token'

/** A file opened for piece-wise reading or writing; `size` is 0 for a write. */
export interface OpenedFile {
  rid: number
  size: number
}

/** A file the user dropped on the window, readable by this window only. */
export interface DroppedFile {
  path: string
  name: string
}

interface Signature<Args, Answer> {
  args: Args
  answer: Answer
}

/** A command's arguments (void: none) and answer, for the type checker; the value itself is empty. */
function command<Args extends object | void = void, Answer = null>(): Signature<Args, Answer> {
  return {} as Signature<Args, Answer>
}

export const SHELL_COMMANDS = {
  // Shell events; `listen` and `emit` of the bridge send these.
  'event.listen': command<{ event: string }>(),
  'event.unlisten': command<{ event: string }>(),
  'event.emit': command<{ event: string; payload: unknown }>(),

  // Windows and the process.
  /** The page has drawn its first frame and takes keys. */
  'window.ready': command(),
  'window.close': command(),
  'window.show_main': command(),
  open_quick_note: command(),
  /** The page has saved what it holds after "quit-requested". */
  quit_ready: command(),
  'process.restart': command(),
  'app.version': command<void, string>(),

  // Settings.
  'autostart.is_enabled': command<void, boolean>(),
  'autostart.enable': command(),
  'autostart.disable': command(),
  get_quick_note_shortcut: command<void, string>(),
  /** Refused with the shell's reason ("Invalid shortcut format: ..."); the old shortcut then stays. */
  set_quick_note_shortcut: command<{ shortcut: string }>(),
  get_start_minimized: command<void, boolean>(),
  set_start_minimized: command<{ enabled: boolean }>(),

  // The sign-in tokens; a read answers null when nothing is kept.
  'token.read': command<{ entry: CredentialEntry }, string | null>(),
  'token.write': command<{ entry: CredentialEntry; value: string }>(),
  'token.remove': command<{ entry: CredentialEntry }>(),

  // Dialogs and files. A dialog answers null when it was cancelled;
  // `defaultPath` may start with a user folder ("$DOWNLOAD/name").
  'dialog.save': command<{ defaultPath?: string; filters?: FileFilter[] }, string | null>(),
  'dialog.open': command<{ defaultPath?: string; filters?: FileFilter[]; multiple?: false }, string | null>(),
  'fs.write_text_file': command<{ path: string; contents: string }>(),
  'fs.open': command<{ path: string; write?: boolean }, OpenedFile>(),
  /** Base64 of up to `length` bytes from `offset`. */
  'fs.read': command<{ rid: number; offset: number; length: number }, string>(),
  /** Text stored as UTF-8, or bytes as base64; answers the end written so far. */
  'fs.write': command<{ rid: number; offset: number; data: string; encoding?: 'base64' }, number>(),
  /** A written file takes the old one's place only when closed without `discard`. */
  'resources.close': command<{ rid: number; discard?: boolean }>(),
  'drop.take_files': command<void, DroppedFile[]>(),
  'opener.open': command<{ url: string }>(),

  // The quick note's draft, kept in a file of the shell's.
  'quick_note.kept': command<void, unknown>(),
  'quick_note.keep': command<{ draft: object }>(),
  'quick_note.forget': command(),

  // Updates. The check answers the release found (checked by its caller) or null.
  'updater.check': command<void, unknown>(),
  /** Download progress arrives on the channel. */
  'updater.download_and_install': command<{ rid: number; channel: string }>(),
}

type Commands = typeof SHELL_COMMANDS
export type ShellCommandName = keyof Commands
export type ShellArgs<K extends ShellCommandName> = Commands[K]['args']
export type ShellAnswer<K extends ShellCommandName> = Commands[K]['answer']
/** The arguments after the name: none for a command that takes none. */
type ArgsOf<K extends ShellCommandName> = [ShellArgs<K>] extends [void] ? [] : [args: ShellArgs<K>]

export const SHELL_COMMAND_NAMES = Object.keys(SHELL_COMMANDS) as ShellCommandName[]

/** Calls a shell command; resolves with its answer, rejects with the shell's error text. */
export function callShell<K extends ShellCommandName>(name: K, ...args: ArgsOf<K>): Promise<ShellAnswer<K>> {
  const [given] = args as unknown[]
  return invoke<ShellAnswer<K>>(name, given as Record<string, unknown> | undefined)
}

/** callShell's shape, for code that is handed a stand-in shell in its tests. */
export type ShellCall = typeof callShell
