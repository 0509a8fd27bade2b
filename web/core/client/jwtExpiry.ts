/** The claims of a JWT's payload; null when it cannot be read. The signature is not checked: the server does that. */
function decodeJwtClaims(token: string): Record<string, unknown> | null {
  const payload = token.split('.')[1]
  if (!payload) return null
  try {
    const base64 = payload.replace(/-/g, '+').replace(/_/g, '/')
    const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4)
    const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0))
    const claims: unknown = JSON.parse(new TextDecoder().decode(bytes))
    return typeof claims === 'object' && claims !== null && !Array.isArray(claims) ? (claims as Record<string, unknown>) : null
  } catch {
    return null
  }
}

/**
 * The expiry of a JWT in ms since the epoch, from its `exp` claim; null when
 * it has none (missing or zero) or the token cannot be read.
 */
export function decodeJwtExpiry(token: string): number | null {
  const exp = decodeJwtClaims(token)?.exp
  return typeof exp === 'number' && Number.isFinite(exp) && exp !== 0 ? exp * 1000 : null
}

/** Whom a JWT was issued to (its `sub` claim); null when it names nobody. */
export function decodeJwtSubject(token: string): string | null {
  const sub = decodeJwtClaims(token)?.sub
  return typeof sub === 'string' && sub !== '' ? sub : null
}
