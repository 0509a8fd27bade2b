// The transport between the pages and the native shell. Pages call commands
// through callShell (shellCommands.ts), which names each command with its
// arguments and answer; shell events and channels arrive here.
//
// Wire protocol (the shell's side: messages arrive in
// shell/src/platform/gtk/gtkPlatform.cpp, are answered by
// Shell::handle_page_message in shell/src/lib/shell/shell.cpp, and events go
// out through shell/src/lib/shell/pageEvents.cpp):
//   page -> shell  window.webkit.messageHandlers.quorin.postMessage(text)
//                  where text is JSON {"cmd": string, "args": object}; the
//                  returned promise resolves with a JSON text of the result
//                  or rejects with the shell's error text.
//   shell -> page  window.__quorinShell.dispatch(event, payload) evaluated in
//                  every page that listens to that event, and
//                  dispatch(channelId, message) in the calling page for a
//                  command given a `channel` argument (see createChannel).
//
// Outside the shell (a plain browser in tests) there is no message handler:
// hasShell() is false and invoke() rejects with NO_SHELL.

// Types only: the bridge's own event commands are checked against the list.
import type { ShellCommandName } from './shellCommands'

export const NO_SHELL = 'Not running inside the Quorin shell'

export type EventHandler<T = unknown> = (payload: T) => void
export type Unlisten = () => Promise<void>

interface ScriptMessageHandler {
  postMessage(message: string): Promise<unknown>
}

interface ShellGlobal {
  dispatch(event: string, payload: unknown): void
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ScriptMessageHandler | undefined> }
    __quorinShell?: ShellGlobal
  }
}

function handler(): ScriptMessageHandler | undefined {
  if (typeof window === 'undefined') return undefined
  return window.webkit?.messageHandlers?.quorin
}

export function hasShell(): boolean {
  return handler() !== undefined
}

function errorText(e: unknown): string {
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  return String(e)
}

/** Calls a shell command; resolves with its result, rejects with its error text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const h = handler()
  if (!h) throw NO_SHELL
  let reply: unknown
  try {
    reply = await h.postMessage(JSON.stringify({ cmd, args }))
  } catch (e) {
    throw errorText(e)
  }
  if (typeof reply !== 'string' || reply === '') return null as T
  return JSON.parse(reply) as T
}

const listeners = new Map<string, Set<EventHandler>>()

function installDispatch(): void {
  if (typeof window === 'undefined' || window.__quorinShell) return
  window.__quorinShell = {
    dispatch(event: string, payload: unknown) {
      for (const fn of [...(listeners.get(event) ?? [])]) {
        try {
          fn(payload)
        } catch (e) {
          console.error(`Listener for "${event}" failed:`, e)
        }
      }
    },
  }
}

/**
 * Listens to a shell event. Resolves with a function that stops listening.
 * Without a shell it rejects with NO_SHELL.
 */
export async function listen<T = unknown>(event: string, fn: EventHandler<T>): Promise<Unlisten> {
  installDispatch()
  let set = listeners.get(event)
  const first = !set || set.size === 0
  if (!set) {
    set = new Set()
    listeners.set(event, set)
  }
  const h = fn as EventHandler
  if (first) await invoke('event.listen' satisfies ShellCommandName, { event })
  set.add(h)
  let active = true
  return async () => {
    if (!active) return
    active = false
    set!.delete(h)
    if (set!.size === 0) await invoke('event.unlisten' satisfies ShellCommandName, { event }).catch(() => undefined)
  }
}

/** Sends an event to every page of every window. */
export async function emit(event: string, payload: unknown = null): Promise<void> {
  await invoke('event.emit' satisfies ShellCommandName, { event, payload })
}

let channelSeq = 0

export interface Channel {
  /** Pass this as the command's `channel` argument. */
  readonly id: string
  close(): void
}

/**
 * A per-call stream of messages from the shell back to this page (download
 * progress, for one). The shell dispatches them under the channel's id to
 * the calling page only.
 */
export function createChannel<T = unknown>(fn: EventHandler<T>): Channel {
  installDispatch()
  const id = `channel:${Date.now().toString(36)}:${++channelSeq}`
  listeners.set(id, new Set([fn as EventHandler]))
  return { id, close: () => void listeners.delete(id) }
}
