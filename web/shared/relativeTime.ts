// How long ago something happened, as the pages that show it word it: the
// home page's cards ("5m ago", then the month and day after a week), a
// device's last activity (days without end) and an API key's times (the
// locale's date from 30 days on). A time in the future (a clock behind the
// server's) counts as just now.

const MINUTE_MS = 60_000

/** Minutes, hours, days, then `date()` from `dateAfterDays` on; null under a minute, in the future, or for a time that is no number. */
function ago(then: number, now: number, dateAfterDays: number, date: () => string): string | null {
  const minutes = Math.floor((now - then) / MINUTE_MS)
  if (!(minutes >= 1)) return null
  if (minutes < 60) return `${minutes}m ago`
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return `${hours}h ago`
  const days = Math.floor(hours / 24)
  if (days < dateAfterDays) return `${days}d ago`
  return date()
}

/**
 * "Just now", "5m ago", "3h ago", "6d ago", then the month and day ("Mar 5").
 * An unreadable time shows nothing.
 */
export function formatRelativeTime(iso: string, now: Date = new Date()): string {
  const then = new Date(iso)
  if (Number.isNaN(then.getTime())) return ''
  return ago(then.getTime(), now.getTime(), 7, () => then.toLocaleDateString('en-US', { month: 'short', day: 'numeric' })) ?? 'Just now'
}

/** Device age: minutes, hours, then days without an upper limit. */
export function deviceAge(iso: string, now = Date.now()): string {
  return ago(new Date(iso).getTime(), now, Infinity, () => '') ?? 'just now'
}

/** Key age: like a device's, but from 30 days on the locale's date. */
export function keyAge(iso: string, now = Date.now()): string {
  return ago(new Date(iso).getTime(), now, 30, () => new Date(iso).toLocaleDateString()) ?? 'just now'
}
