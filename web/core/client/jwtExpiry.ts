/**
 * The expiry of a JWT in ms since the epoch, from its `exp` claim; null when
 * it has none (missing or zero) or the token cannot be read. The signature
 * is not checked: the server does that.
 */
export function decodeJwtExpiry(token: string): number | null {
  const payload = token.split('.')[1]
  if (!payload) return null
  try {
    const base64 = payload.replace(/-/g, '+').replace(/_/g, '/')
    const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4)
    const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0))
    const claims: unknown = JSON.parse(new TextDecoder().decode(bytes))
    const exp = (claims as { exp?: unknown } | null)?.exp
    return typeof exp === 'number' && Number.isFinite(exp) && exp !== 0 ? exp * 1000 : null
  } catch {
    return null
  }
}
