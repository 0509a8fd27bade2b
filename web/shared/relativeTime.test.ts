import { describe, expect, it } from 'vitest'
import { deviceAge, formatRelativeTime, keyAge } from './relativeTime'

const NOW = new Date(2026, 2, 20, 12, 0, 0)
const S = 1000
const MIN = 60 * S
const HOUR = 60 * MIN
const DAY = 24 * HOUR
const ago = (ms: number) => new Date(NOW.getTime() - ms).toISOString()
const date = (ms: number) => new Date(NOW.getTime() - ms).toLocaleDateString()

describe('how long ago: home page cards, devices, API keys', () => {
  it.each([
    ['in the future', -5 * MIN, 'Just now', 'just now', 'just now'],
    ['59 seconds ago', 59 * S, 'Just now', 'just now', 'just now'],
    ['one minute ago', MIN, '1m ago', '1m ago', '1m ago'],
    ['59m59s ago', 59 * MIN + 59 * S, '59m ago', '59m ago', '59m ago'],
    ['60 minutes ago', 60 * MIN, '1h ago', '1h ago', '1h ago'],
    ['23h59m ago', 23 * HOUR + 59 * MIN, '23h ago', '23h ago', '23h ago'],
    ['24 hours ago', DAY, '1d ago', '1d ago', '1d ago'],
    ['6d23h ago', 6 * DAY + 23 * HOUR, '6d ago', '6d ago', '6d ago'],
    ['7 days ago', 7 * DAY, 'Mar 13', '7d ago', '7d ago'],
    ['29 days ago', 29 * DAY, 'Feb 19', '29d ago', '29d ago'],
    ['30 days ago', 30 * DAY, 'Feb 18', '30d ago', date(30 * DAY)],
    ['400 days ago', 400 * DAY, 'Feb 13', '400d ago', date(400 * DAY)],
  ])('%s', (_name, elapsed, card, device, key) => {
    expect(formatRelativeTime(ago(elapsed), NOW)).toBe(card)
    expect(deviceAge(ago(elapsed), NOW.getTime())).toBe(device)
    expect(keyAge(ago(elapsed), NOW.getTime())).toBe(key)
  })

  it('shows nothing on a card for a time it cannot read', () => {
    expect(formatRelativeTime('', NOW)).toBe('')
  })
})
