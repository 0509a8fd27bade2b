// Parses a backup file away from the page's thread: a backup of thousands of
// notes is tens of megabytes of JSON, which would stall the window.
import { readBackup } from './backupFile'

self.onmessage = (e: MessageEvent<string>) => {
  try {
    self.postMessage({ plan: readBackup(e.data) })
  } catch (err) {
    self.postMessage({ error: err instanceof Error ? err.message : String(err) })
  }
}
