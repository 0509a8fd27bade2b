// The two sign-in tokens live in the system credential store, reached through
// the shell. Outside the shell (a plain browser) they are kept in memory for
// the life of the page and never written to web storage.
import type { TokenEntry } from '../client/authStore'
import { hasShell, invoke } from '../shell/bridge'

const memory = new Map<TokenEntry, string>()

export async function readToken(entry: TokenEntry): Promise<string | null> {
  if (!hasShell()) return memory.get(entry) ?? null
  return invoke<string | null>('token.read', { entry })
}

export async function writeToken(entry: TokenEntry, value: string): Promise<void> {
  if (!hasShell()) {
    memory.set(entry, value)
    return
  }
  await invoke('token.write', { entry, value })
}

export async function removeToken(entry: TokenEntry): Promise<void> {
  if (!hasShell()) {
    memory.delete(entry)
    return
  }
  await invoke('token.remove', { entry })
}
