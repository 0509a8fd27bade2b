// The shell operations the settings page uses.
import { invoke } from '@/core/shell/bridge'
import { EXPORT_FAILED_MESSAGE, JSON_FILTER, readBackup, readNoteList, type BackupPlan, type ListedNotes } from './backupFile'
import { runInWorker } from './backupWorker'
import type { BackupShell } from './backup'

export const appVersion = () => invoke<string>('app.version')
export const isAutostartEnabled = () => invoke<boolean>('autostart.is_enabled')
export const enableAutostart = () => invoke<void>('autostart.enable')
export const disableAutostart = () => invoke<void>('autostart.disable')
export const getQuickNoteShortcut = () => invoke<string>('get_quick_note_shortcut')
export const setQuickNoteShortcut = (shortcut: string) => invoke<void>('set_quick_note_shortcut', { shortcut })
export const getStartMinimized = () => invoke<boolean>('get_start_minimized')
export const setStartMinimized = (enabled: boolean) => invoke<void>('set_start_minimized', { enabled })

/** Parses a backup in a worker so that a large file does not stall the window. */
const parseOffThread = (text: string): Promise<BackupPlan> =>
  runInWorker(() => new Worker(new URL('./backupParse.worker.ts', import.meta.url), { type: 'module' }), text, readBackup, 'Failed to restore backup')

/** Reads an export's note list in a worker, for the same reason. */
const readNoteListOffThread = (list: Blob): Promise<ListedNotes> =>
  runInWorker(
    () => new Worker(new URL('./backupList.worker.ts', import.meta.url), { type: 'module' }),
    list,
    readNoteList,
    EXPORT_FAILED_MESSAGE,
  )

export const backupShell: BackupShell = {
  saveDialog: (defaultPath) => invoke<string | null>('dialog.save', { defaultPath, filters: JSON_FILTER }),
  openDialog: () => invoke<string | null>('dialog.open', { filters: JSON_FILTER, multiple: false }),
  writeTextFile: (path, contents) => invoke<void>('fs.write_text_file', { path, contents }),
  readTextFile: (path) => invoke<string>('fs.read_text_file', { path }),
  parse: parseOffThread,
  readNoteList: readNoteListOffThread,
}
