// Expiry of API keys: the status behind a key's badge and colour, and its
// expiry text.
import { keyAge } from '@/shared/relativeTime'

export const EXPIRY_SOON_MS = 604_800_000

const HOUR_MS = 3_600_000
const DAY_MS = 24 * HOUR_MS

export type ExpiryStatus = 'never' | 'expired' | 'soon' | 'active'

export interface Expiring {
  expires_at: string | null
}

export function expiryStatus(key: Expiring, now = Date.now()): ExpiryStatus {
  if (!key.expires_at) return 'never'
  const left = new Date(key.expires_at).getTime() - now
  if (left <= 0) return 'expired'
  if (left <= EXPIRY_SOON_MS) return 'soon'
  return 'active'
}

export function expiryLabel(key: Expiring, now = Date.now()): string {
  if (!key.expires_at) return 'Never expires'
  const left = new Date(key.expires_at).getTime() - now
  if (left <= 0) return `Expired ${keyAge(key.expires_at, now)}`
  const hours = Math.ceil(left / HOUR_MS)
  if (hours <= 24) return `Expires in ${hours}h`
  const days = Math.ceil(left / DAY_MS)
  if (days <= 30) return `Expires in ${days}d`
  return `Expires ${new Date(key.expires_at).toLocaleDateString()}`
}
