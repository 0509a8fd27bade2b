// The server that issued the stored sign-in tokens. Tokens are bound to it:
// a request that carries them goes there, whatever the address setting says
// meanwhile. Kept beside the user record; the quick-note window reads it too.

export const TOKEN_SERVER_KEY = 'token_server'

/** The recorded server, or null when none is recorded or storage is unavailable. */
export function storedTokenServer(): string | null {
  try {
    return localStorage.getItem(TOKEN_SERVER_KEY) || null
  } catch {
    return null
  }
}
