import { describe, expect, it } from 'vitest'
import { expiryLabel, expiryStatus } from './apiKeyExpiry'
import { deviceAge, keyAge } from './relativeTime'

const NOW = Date.parse('2026-06-15T12:00:00Z')
const MIN = 60_000
const HOUR = 60 * MIN
const DAY = 24 * HOUR
const at = (offsetMs: number) => new Date(NOW + offsetMs).toISOString()
const date = (offsetMs: number) => new Date(NOW + offsetMs).toLocaleDateString()

describe('ages of devices and keys', () => {
  it.each([
    ['in the future', 5 * MIN, 'just now', 'just now'],
    ['59 seconds ago', -59_000, 'just now', 'just now'],
    ['one minute ago', -MIN, '1m ago', '1m ago'],
    ['59 minutes ago', -59 * MIN, '59m ago', '59m ago'],
    ['60 minutes ago', -60 * MIN, '1h ago', '1h ago'],
    ['23h59m ago', -(24 * HOUR - MIN), '23h ago', '23h ago'],
    ['24 hours ago', -DAY, '1d ago', '1d ago'],
    ['29 days ago', -29 * DAY, '29d ago', '29d ago'],
    ['30 days ago', -30 * DAY, '30d ago', date(-30 * DAY)],
    ['400 days ago', -400 * DAY, '400d ago', date(-400 * DAY)],
  ])('%s', (_name, offset, device, key) => {
    expect(deviceAge(at(offset), NOW)).toBe(device)
    expect(keyAge(at(offset), NOW)).toBe(key)
  })
})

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
