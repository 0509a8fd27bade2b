import { describe, expect, it } from 'vitest'
import { expiryLabel, expiryStatus } from './apiKeyExpiry'

const NOW = Date.parse('2026-06-15T12:00:00Z')
const MIN = 60_000
const HOUR = 60 * MIN
const DAY = 24 * HOUR
const at = (offsetMs: number) => new Date(NOW + offsetMs).toISOString()
const date = (offsetMs: number) => new Date(NOW + offsetMs).toLocaleDateString()

describe('API key expiry', () => {
  it.each([
    ['never', null, 'never', 'Never expires'],
    ['expired three days ago', -3 * DAY, 'expired', 'Expired 3d ago'],
    ['expiring now', 0, 'expired', 'Expired just now'],
    ['one hour left', HOUR, 'soon', 'Expires in 1h'],
    ['exactly 24 hours left', DAY, 'soon', 'Expires in 24h'],
    ['a moment past 24 hours', DAY + 1, 'soon', 'Expires in 2d'],
    ['exactly 7 days left', 7 * DAY, 'soon', 'Expires in 7d'],
    ['a moment past 7 days', 7 * DAY + 1, 'active', 'Expires in 8d'],
    ['30 days left', 30 * DAY, 'active', 'Expires in 30d'],
    ['more than 30 days', 30 * DAY + 1, 'active', `Expires ${date(30 * DAY + 1)}`],
  ])('%s', (_name, offset, status, label) => {
    const key = { expires_at: offset === null ? null : at(offset) }
    expect(expiryStatus(key, NOW)).toBe(status)
    expect(expiryLabel(key, NOW)).toBe(label)
  })
})
