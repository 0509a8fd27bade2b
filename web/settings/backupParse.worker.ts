// Parses a backup file away from the page's thread: a backup of thousands of
// notes is tens of megabytes of JSON, which would stall the window.
import { readBackup } from './backupFile'
import { answerInWorker } from './backupWorker'

answerInWorker((text: string) => readBackup(text))
