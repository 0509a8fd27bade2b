// The two sign-in tokens live in the system credential store, reached through
// the shell. Outside the shell (a plain browser) they are kept in memory for
// the life of the page and never written to web storage.
import type { TokenEntry } from '../client/authStore'
import { hasShell } from '../shell/bridge'
import { callShell } from '../shell/shellCommands'

const memory = new Map<TokenEntry, string>()
/** Reads asked for as the page starts, each handed to the first reader of its entry. */
const early = new Map<TokenEntry, Promise<string | null>>()

/**
 * Asks the credential store for both tokens now: a start of the workspace
 * waits for them, and the store takes a while to answer, so the asking
 * need not wait for the interface's code. A write or removal on this page
 * drops what was asked for.
 */
export function readTokensEarly(): void {
  if (!hasShell()) return
  for (const entry of ['access_token', 'refresh_token'] as const) {
    if (early.has(entry)) continue
    const read = callShell('token.read', { entry })
    // A refusal reaches the reader that takes it, not the console now.
    read.catch(() => undefined)
    early.set(entry, read)
  }
}

export async function readToken(entry: TokenEntry): Promise<string | null> {
  if (!hasShell()) return memory.get(entry) ?? null
  const read = early.get(entry)
  if (read) {
    early.delete(entry)
    return read
  }
  return callShell('token.read', { entry })
}

export async function writeToken(entry: TokenEntry, value: string): Promise<void> {
  early.clear()
  if (!hasShell()) {
    memory.set(entry, value)
    return
  }
  await callShell('token.write', { entry, value })
}

export async function removeToken(entry: TokenEntry): Promise<void> {
  early.clear()
  if (!hasShell()) {
    memory.delete(entry)
    return
  }
  await callShell('token.remove', { entry })
}
