// The shell operations the settings page uses.
import { invoke } from '@/core/shell/bridge'
import { writeFileInChunks } from '@/core/desktop/fileChunks'
import { JSON_FILTER } from './backup/backupFile'
import { readBackupFile } from './backup/backupReading'
import type { BackupShell } from './backup/backup'

export const appVersion = () => invoke<string>('app.version')
export const isAutostartEnabled = () => invoke<boolean>('autostart.is_enabled')
export const enableAutostart = () => invoke<void>('autostart.enable')
export const disableAutostart = () => invoke<void>('autostart.disable')
export const getQuickNoteShortcut = () => invoke<string>('get_quick_note_shortcut')
export const setQuickNoteShortcut = (shortcut: string) => invoke<void>('set_quick_note_shortcut', { shortcut })
export const getStartMinimized = () => invoke<boolean>('get_start_minimized')
export const setStartMinimized = (enabled: boolean) => invoke<void>('set_start_minimized', { enabled })

/** Decodes and parses a backup in a worker as it is read, so that a large file does not stall the window. */
const startBackupReader = () => new Worker(new URL('./backup/backupRead.worker.ts', import.meta.url), { type: 'module' })

export const backupShell: BackupShell = {
  saveDialog: (defaultPath) => invoke<string | null>('dialog.save', { defaultPath, filters: JSON_FILTER }),
  openDialog: () => invoke<string | null>('dialog.open', { filters: JSON_FILTER, multiple: false }),
  writeFile: (path, pieces, wrote) => writeFileInChunks(path, pieces, wrote),
  readBackup: (path, progress) => readBackupFile(path, progress, startBackupReader),
}
