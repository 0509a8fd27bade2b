/**
 * The sync button's tooltip: "Syncing...", "Sync now" before the first
 * completed sync, else the time since it in whole seconds, then minutes.
 */
export function syncLabel(syncing: boolean, lastSyncTime: number | null, now: number): string {
  if (syncing) return 'Syncing...'
  if (lastSyncTime === null) return 'Sync now'
  // A clock set back since the sync would otherwise give a negative age.
  const seconds = Math.max(0, Math.round((now - lastSyncTime) / 1000))
  if (seconds < 60) return `Last synced ${seconds}s ago`
  return `Last synced ${Math.round(seconds / 60)}m ago`
}
