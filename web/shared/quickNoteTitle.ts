function pad2(n: number): string {
  return String(n).padStart(2, '0')
}

/** "Quick Note 05/03/2026 09:07": local day/month/year and 24-hour time. */
export function quickNoteTitle(at: Date = new Date()): string {
  const date = `${pad2(at.getDate())}/${pad2(at.getMonth() + 1)}/${at.getFullYear()}`
  return `Quick Note ${date} ${pad2(at.getHours())}:${pad2(at.getMinutes())}`
}
