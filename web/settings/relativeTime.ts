// Ages of account records: "Last active" of a device and the created and
// last-used times of an API key. A time in the future (a clock behind the
// server's) reads "just now".

const MINUTE_MS = 60_000

function age(iso: string, now: number, dateAfterDays: number): string {
  const minutes = Math.floor((now - new Date(iso).getTime()) / MINUTE_MS)
  if (!(minutes >= 1)) return 'just now'
  if (minutes < 60) return `${minutes}m ago`
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return `${hours}h ago`
  const days = Math.floor(hours / 24)
  if (days < dateAfterDays) return `${days}d ago`
  return new Date(iso).toLocaleDateString()
}

/** Device age: minutes, hours, then days without an upper limit. */
export function deviceAge(iso: string, now = Date.now()): string {
  return age(iso, now, Infinity)
}

/** Key age: like a device's, but from 30 days on the locale's date. */
export function keyAge(iso: string, now = Date.now()): string {
  return age(iso, now, 30)
}
