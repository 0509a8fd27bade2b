// Signed access tokens (HS256 JWTs), salted password hashes and random
// opaque tokens for the fixture server. Only node:crypto.
import { createHash, createHmac, randomBytes, scryptSync, timingSafeEqual } from 'node:crypto'

const b64url = (buf) => Buffer.from(buf).toString('base64url')

/** A JWT signed with HS256 over `claims`. */
export function signJwt(claims, secret) {
  const header = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))
  const payload = b64url(JSON.stringify(claims))
  const signature = createHmac('sha256', secret).update(`${header}.${payload}`).digest('base64url')
  return `${header}.${payload}.${signature}`
}

/** The claims of a JWT whose HS256 signature holds and which has not expired; else null. */
export function verifyJwt(token, secret, nowSeconds = Math.floor(Date.now() / 1000)) {
  const parts = typeof token === 'string' ? token.split('.') : []
  if (parts.length !== 3) return null
  const [header, payload, signature] = parts
  const expected = createHmac('sha256', secret).update(`${header}.${payload}`).digest()
  const given = Buffer.from(signature, 'base64url')
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null
  try {
    if (JSON.parse(Buffer.from(header, 'base64url').toString()).alg !== 'HS256') return null
    const claims = JSON.parse(Buffer.from(payload, 'base64url').toString())
    if (typeof claims.exp !== 'number' || claims.exp <= nowSeconds) return null
    return claims
  } catch {
    return null
  }
}

// A low scrypt cost keeps sign-in fast in tests; the hashes are still salted.
const SCRYPT = { N: 1024, r: 8, p: 1 }

export function hashPassword(password) {
  const salt = randomBytes(16)
  const hash = scryptSync(String(password), salt, 32, SCRYPT)
  return `scrypt$${salt.toString('base64url')}$${hash.toString('base64url')}`
}

export function checkPassword(password, stored) {
  const [kind, salt, hash] = String(stored ?? '').split('$')
  if (kind !== 'scrypt' || !salt || !hash) return false
  const expected = Buffer.from(hash, 'base64url')
  const actual = scryptSync(String(password), Buffer.from(salt, 'base64url'), expected.length, SCRYPT)
  return timingSafeEqual(actual, expected)
}

export function randomToken(bytes = 32) {
  return randomBytes(bytes).toString('base64url')
}

/** Opaque tokens are kept only as their digest. */
export function digest(token) {
  return createHash('sha256').update(String(token)).digest('base64url')
}
