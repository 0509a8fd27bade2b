// The quick-note shortcut field: a click starts recording, the first full key
// combination is sent to the shell, and what it refuses leaves the old one.
import { computed, ref } from 'vue'
import { DEFAULT_QUICK_NOTE_SHORTCUT, toAccelerator } from './accelerator'
import { shellError, useSectionMessage } from './sectionMessage'
import * as shell from './settingsShell'

const STOP_RECORDING_MS = 150

export function useShortcutRecorder() {
  const current = ref(DEFAULT_QUICK_NOTE_SHORTCUT)
  const recording = ref(false)
  const preview = ref('')
  const { message, succeed, fail, clear } = useSectionMessage()
  const shown = computed(() => (recording.value ? preview.value : current.value))

  async function loadShortcut(): Promise<void> {
    try {
      current.value = await shell.getQuickNoteShortcut()
    } catch {
      // the default stays shown
    }
  }

  function startShortcutRecording(): void {
    recording.value = true
    preview.value = ''
    clear()
  }

  async function recordShortcut(e: KeyboardEvent): Promise<void> {
    e.preventDefault()
    if (!recording.value) return
    // The keys being recorded are not the window's own shortcuts (Ctrl+K, Ctrl+N).
    e.stopPropagation()
    const accelerator = toAccelerator(e, (text) => (preview.value = text))
    if (accelerator === null) return
    recording.value = false
    preview.value = ''
    try {
      await shell.setQuickNoteShortcut(accelerator)
      current.value = accelerator
      succeed(`Shortcut updated to ${accelerator}`)
    } catch (err) {
      fail(`Failed to register shortcut: ${shellError(err)}`)
    }
  }

  function stopShortcutRecording(): void {
    setTimeout(() => {
      recording.value = false
      preview.value = ''
    }, STOP_RECORDING_MS)
  }

  async function resetShortcut(): Promise<void> {
    clear()
    try {
      await shell.setQuickNoteShortcut(DEFAULT_QUICK_NOTE_SHORTCUT)
      current.value = DEFAULT_QUICK_NOTE_SHORTCUT
      succeed(`Shortcut reset to ${DEFAULT_QUICK_NOTE_SHORTCUT}`)
    } catch (err) {
      fail(`Failed to reset shortcut: ${shellError(err)}`)
    }
  }

  return { recording, shown, message, loadShortcut, startShortcutRecording, recordShortcut, stopShortcutRecording, resetShortcut }
}

export type ShortcutRecorder = ReturnType<typeof useShortcutRecorder>
