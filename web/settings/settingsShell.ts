// The shell operations the settings page uses.
import { invoke } from '@/core/shell/bridge'
import { JSON_FILTER, readBackup, type BackupPlan } from './backupFile'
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
function parseOffThread(text: string): Promise<BackupPlan> {
  if (typeof Worker === 'undefined') return Promise.resolve().then(() => readBackup(text))
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./backupParse.worker.ts', import.meta.url), { type: 'module' })
    const done = () => worker.terminate()
    worker.onmessage = (e: MessageEvent<{ plan?: BackupPlan; error?: string }>) => {
      done()
      if (e.data.plan) resolve(e.data.plan)
      else reject(new Error(e.data.error ?? 'Failed to restore backup'))
    }
    worker.onerror = (e) => {
      done()
      e.preventDefault()
      // A worker that cannot start leaves the parse to this thread.
      Promise.resolve()
        .then(() => readBackup(text))
        .then(resolve, reject)
    }
    worker.postMessage(text)
  })
}

export const backupShell: BackupShell = {
  saveDialog: (defaultPath) => invoke<string | null>('dialog.save', { defaultPath, filters: JSON_FILTER }),
  openDialog: () => invoke<string | null>('dialog.open', { filters: JSON_FILTER, multiple: false }),
  writeTextFile: (path, contents) => invoke<void>('fs.write_text_file', { path, contents }),
  readTextFile: (path) => invoke<string>('fs.read_text_file', { path }),
  parse: parseOffThread,
}
