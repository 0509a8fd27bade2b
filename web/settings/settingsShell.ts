// The shell operations the settings page uses.
import { callShell } from '@/core/shell/shellCommands'
import { writeFileInChunks } from '@/core/desktop/fileChunks'
import { JSON_FILTER } from './backup/backupFile'
import { readBackupFile } from './backup/backupReading'
import type { BackupShell } from './backup/backup'

export const appVersion = () => callShell('app.version')
export const isAutostartEnabled = () => callShell('autostart.is_enabled')
export const enableAutostart = () => callShell('autostart.enable')
export const disableAutostart = () => callShell('autostart.disable')
export const getQuickNoteShortcut = () => callShell('get_quick_note_shortcut')
export const setQuickNoteShortcut = (shortcut: string) => callShell('set_quick_note_shortcut', { shortcut })
export const getStartMinimized = () => callShell('get_start_minimized')
export const setStartMinimized = (enabled: boolean) => callShell('set_start_minimized', { enabled })

/** Decodes and parses a backup in a worker as it is read, so that a large file does not stall the window. */
const startBackupReader = () => new Worker(new URL('./backup/backupRead.worker.ts', import.meta.url), { type: 'module' })

export const backupShell: BackupShell = {
  saveDialog: (defaultPath) => callShell('dialog.save', { defaultPath, filters: JSON_FILTER }),
  openDialog: () => callShell('dialog.open', { filters: JSON_FILTER, multiple: false }),
  writeFile: (path, pieces, wrote) => writeFileInChunks(path, pieces, wrote),
  readBackup: (path, progress) => readBackupFile(path, progress, startBackupReader),
}
