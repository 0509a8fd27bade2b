// The page's update state, shared by the main layout's banner and the
// settings page. The shell's updater checks, downloads, verifies and
// installs; the shell's process control restarts the program afterwards.
import { ref, type Ref } from 'vue'
import { createChannel } from '@/core/shell/bridge'
import { callShell } from '@/core/shell/shellCommands'

export const APP_VERSION = '0.1.9'
export const DISMISSED_VERSION_KEY = 'update_dismissed_version'

/** The shell's handle of a release it found. */
interface ReleaseHandle {
  rid: number
  version: string
}

type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data?: { chunkLength?: number } }
  | { event: 'Finished'; data?: unknown }

const updateAvailable = ref(false)
const latestVersion = ref('')
const dismissed = ref(false)
const downloading = ref(false)
const downloadProgress = ref(0)
const installing = ref(false)
let pendingUpdate: ReleaseHandle | null = null

function isRelease(value: unknown): value is ReleaseHandle {
  const r = value as ReleaseHandle | null
  return typeof r === 'object' && r !== null && typeof r.version === 'string' && typeof r.rid === 'number'
}

async function checkForUpdate(): Promise<void> {
  console.log(`[updater] Checking for updates... current version: ${APP_VERSION}`)
  try {
    const found = await callShell('updater.check')
    if (found === null || found === undefined) {
      console.log('[updater] No update available')
      updateAvailable.value = false
      return
    }
    if (!isRelease(found)) throw new Error('Unexpected answer from the updater')
    console.log(`[updater] Update available: ${found.version}`)
    pendingUpdate = found
    latestVersion.value = found.version
    updateAvailable.value = true
    if (localStorage.getItem(DISMISSED_VERSION_KEY) === found.version) dismissed.value = true
  } catch (e) {
    console.warn('[updater] Update check failed:', e)
  }
}

function dismiss(): void {
  dismissed.value = true
  if (latestVersion.value) localStorage.setItem(DISMISSED_VERSION_KEY, latestVersion.value)
}

function undismiss(): void {
  dismissed.value = false
  localStorage.removeItem(DISMISSED_VERSION_KEY)
}

/** Rounds halves up, as the percent shown must. */
const percentOf = (received: number, total: number) => Math.floor((received / total) * 100 + 0.5)

export interface Updater {
  updateAvailable: Ref<boolean>
  latestVersion: Ref<string>
  dismissed: Ref<boolean>
  downloading: Ref<boolean>
  downloadProgress: Ref<number>
  installing: Ref<boolean>
  /** This caller's own: its download and install has completed. */
  downloaded: Ref<boolean>
  checkForUpdate(): Promise<void>
  downloadAndInstall(): Promise<void>
  dismiss(): void
  undismiss(): void
}

export function useUpdater(): Updater {
  const downloaded = ref(false)

  async function downloadAndInstall(): Promise<void> {
    const update = pendingUpdate
    if (!update) return
    downloading.value = true
    downloadProgress.value = 0
    let total = 0
    let received = 0
    // The events report the download only; the install runs after
    // "Finished", inside the same call, so that is when installing starts.
    const channel = createChannel<DownloadEvent>((message) => {
      if (message.event === 'Started') {
        const length = message.data?.contentLength
        if (typeof length === 'number' && length !== 0) total = length
      } else if (message.event === 'Progress') {
        received += message.data?.chunkLength ?? 0
        if (total > 0) downloadProgress.value = percentOf(received, total)
      } else if (message.event === 'Finished') {
        downloadProgress.value = 100
        installing.value = true
      }
    })
    try {
      await callShell('updater.download_and_install', { rid: update.rid, channel: channel.id })
    } catch (e) {
      console.error('Update failed:', e)
      downloading.value = false
      installing.value = false
      return
    } finally {
      channel.close()
    }
    downloading.value = false
    downloaded.value = true
    try {
      await callShell('process.restart')
    } catch (e) {
      console.error('Auto-relaunch failed, user needs to restart manually:', e)
      // The banner's own "Restart Now" takes over.
      installing.value = false
    }
  }

  return {
    updateAvailable,
    latestVersion,
    dismissed,
    downloading,
    downloadProgress,
    installing,
    downloaded,
    checkForUpdate,
    downloadAndInstall,
    dismiss,
    undismiss,
  }
}
