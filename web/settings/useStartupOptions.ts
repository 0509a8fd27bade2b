// Start at login and start minimized. A switch the shell could not set flips
// back; turning start at login off turns start minimized off too.
import { ref } from 'vue'
import { shellError, useSectionMessage } from './sectionMessage'
import * as shell from './settingsShell'

export function useStartupOptions() {
  const autostart = ref(false)
  const startMinimized = ref(false)
  const { message, succeed, fail, clear } = useSectionMessage()

  async function loadDesktopOptions(): Promise<void> {
    try {
      autostart.value = await shell.isAutostartEnabled()
      startMinimized.value = await shell.getStartMinimized()
    } catch {
      // the switches keep their positions
    }
  }

  async function toggleAutostart(): Promise<void> {
    clear()
    const on = autostart.value
    try {
      if (on) {
        await shell.enableAutostart()
        succeed('Quorin will start automatically on login')
      } else {
        await shell.disableAutostart()
        startMinimized.value = false
        await shell.setStartMinimized(false)
        succeed('Automatic startup disabled')
      }
    } catch (err) {
      autostart.value = !on
      fail(`Failed to update: ${shellError(err)}`)
    }
  }

  async function toggleStartMinimized(): Promise<void> {
    clear()
    const on = startMinimized.value
    try {
      await shell.setStartMinimized(on)
      succeed(on ? 'Quorin will start minimized to system tray' : 'Quorin will show the window on startup')
    } catch (err) {
      startMinimized.value = !on
      fail(`Failed to update: ${shellError(err)}`)
    }
  }

  return { autostart, startMinimized, message, loadDesktopOptions, toggleAutostart, toggleStartMinimized }
}

export type StartupOptions = ReturnType<typeof useStartupOptions>
