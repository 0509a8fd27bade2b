// The background sync of the main layout: every 60 s while it is mounted,
// and when asked (the sync button, the tray's "Sync Now"). It replays the
// offline queue, then refreshes the note list and the tags, then the open
// note, unless that note is being saved or holds an unsent change.
import { getCurrentInstance, onMounted, onUnmounted, ref } from 'vue'
import { getNotesStore } from './notesStore'
import { getTagsStore } from './tagsStore'

export const BACKGROUND_SYNC_INTERVAL_MS = 60_000

// While a backup runs, syncs wait: each would fetch the whole note list,
// every note's content included, while the backup fetches or fills the same
// account, and taking in that list holds the page for seconds on a large
// one. A sync that came due meanwhile runs once the last hold ends.
let holds = 0
const deferred = new Set<() => Promise<void>>()

export const backgroundSyncHeld = () => holds > 0

/** Holds background syncs back until the returned function is called. */
export function holdBackgroundSync(): () => void {
  holds++
  let released = false
  return () => {
    if (released) return
    released = true
    if (--holds > 0) return
    const due = [...deferred]
    deferred.clear()
    for (const run of due) void run()
  }
}

export function useBackgroundSync() {
  const syncing = ref(false)
  const lastSyncTime = ref<number | null>(null)
  let timer: ReturnType<typeof setInterval> | null = null

  async function sync(): Promise<void> {
    // A sync asked for while one runs is dropped, not queued.
    if (syncing.value) return
    if (holds > 0) {
      deferred.add(sync)
      return
    }
    syncing.value = true
    try {
      const notes = getNotesStore()
      const tags = getTagsStore()
      await notes.syncOfflineMutations()
      await Promise.all([notes.fetchNotes(), tags.fetchTags()])
      const open = notes.currentNote
      if (open?.id && !notes.saving && !notes.hasPendingMutation(open.id)) await notes.fetchNote(open.id)
      lastSyncTime.value = Date.now()
    } catch (e) {
      console.warn('Background sync failed:', e)
    } finally {
      syncing.value = false
    }
  }

  function start(): void {
    if (timer === null) timer = setInterval(() => void sync(), BACKGROUND_SYNC_INTERVAL_MS)
  }

  function stop(): void {
    if (timer !== null) clearInterval(timer)
    timer = null
    deferred.delete(sync)
  }

  // The timer runs while the component that uses the sync is mounted.
  if (getCurrentInstance()) {
    onMounted(start)
    onUnmounted(stop)
  }

  return { syncing, lastSyncTime, sync, start, stop }
}
