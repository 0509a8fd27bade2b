const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']

const pad2 = (n: number) => String(n).padStart(2, '0')

/**
 * "Mar 5, 2026, 09:07 PM" in local time. Written out by hand: the browser's
 * own en-US time format puts a narrow no-break space before AM and PM.
 * An unreadable time gives "".
 */
export function formatDeletedAt(iso: string | null | undefined): string {
  const at = new Date(iso ?? '')
  if (!iso || Number.isNaN(at.getTime())) return ''
  const hour12 = at.getHours() % 12 || 12
  const half = at.getHours() < 12 ? 'AM' : 'PM'
  return `${MONTHS[at.getMonth()]} ${at.getDate()}, ${at.getFullYear()}, ${pad2(hour12)}:${pad2(at.getMinutes())} ${half}`
}
