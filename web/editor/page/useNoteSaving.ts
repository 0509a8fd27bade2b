// How the note page saves: its autosave (saveScheduler.ts) with the draft on
// disk, the immediate save (Ctrl+S), what is kept and sent before the page
// or the program goes away, the version the text on screen stands on, the
// save badge and the word about a conflict. The page shows the note; this
// decides when its text goes to the store and what an answer or a newer
// version changes on screen.
import { computed, nextTick, onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'
import { onBeforeRouteLeave } from 'vue-router'
import { useAuthStore } from '@/core/client/authStore'
import { sessionAccount } from '@/core/client/sessionAccount'
import { onQuitRequested } from '@/core/shell/quitRequests'
import { baseOfCopy, sameAsBase, type NoteBase } from '@/data/noteBase'
import type { Note } from '@/data/noteRecords'
import { useNotesStore } from '@/data/notesStore'
import type { PagePatch } from './noteRules'
import { onPageGoingAway } from './pageExit'
import { createSaveScheduler } from './saveScheduler'
import { dropUnsent, keepUnsent } from './unsentPatches'

const SAVED_SHOWN_MS = 1000
const NO_BASE: NoteBase = { version: 0, title: null, content: null }

export type SaveBadge = 'saving' | 'saved' | 'local'

export interface NoteSavingPage {
  /** The note being edited; null while a note is on its way (nothing typed then is saved). */
  loadedId: Ref<string | null>
  /** The note the route asks for. */
  routeId: Readonly<Ref<string | null>>
  title: Ref<string>
  content: Ref<string>
  /** The editor, which may hold back a change of a long note until typing pauses. */
  editor: Readonly<Ref<{ flushUpdate?: () => void } | null>>
  /** Puts the open note's title and content on screen (and stands on its version: see `standOn`). */
  takeFromNote(): void
  /** Puts this content on screen. */
  takeContent(html: string): void
  fitTitle(): void
}

export function useNoteSaving(page: NoteSavingPage) {
  const store = useNotesStore()
  const auth = useAuthStore()
  const { loadedId, routeId, title, content } = page

  /** The server version (and its texts) that the text on screen is built on. */
  let base: NoteBase = NO_BASE

  /** The text on screen is now this note's (or nothing's): later saves build on its version. */
  function standOn(note: Note | null): void {
    base = note ? baseOfCopy(note) : NO_BASE
  }

  const scheduler = createSaveScheduler({
    updateNote: (id, patch, built) => store.updateNote(id, patch, built),
    baseOf: (id) => (id === loadedId.value ? base : NO_BASE),
    showing: (id) => loadedId.value === id && routeId.value === id,
    saved: onOwnSaveAnswered,
    collect: takeEditorChange,
    keepDraft: (id, patch, built) => {
      // The draft holds the whole text: a field not in the patch is as the page (or the kept copy) has it.
      const whole = id === loadedId.value ? { title: title.value, content: content.value } : store.getCachedNoteData(id)
      store.keepDraft({ noteId: id, title: patch.title ?? whole?.title ?? '', content: patch.content ?? whole?.content ?? '', base: built })
    },
    dropDraft: (id, sent) => store.dropDraft(id, { title: sent.title, content: sent.content }),
  })

  /** A save carries only the field that changed (with the version it was built on). */
  function scheduleSave(field: 'title' | 'content'): void {
    scheduler.schedule(loadedId.value, field === 'title' ? { title: title.value } : { content: content.value })
  }

  /** A delayed or immediate save of this page was answered. */
  function onOwnSaveAnswered(id: string, sent: PagePatch, saved: Note): void {
    if (loadedId.value !== id || saved.id !== id) return
    const holdsSent = (sent.title ?? saved.title) === saved.title && (sent.content ?? saved.content) === saved.content
    // A field the save did not carry that another writer changed meanwhile: the answer holds their text.
    const shown = { title: title.value, content: content.value }
    const elsewhere = (['title', 'content'] as const).filter(
      (f) => sent[f] === undefined && saved[f] !== shown[f] && !sameAsBase(base, f, saved[f]),
    )
    takeEditorChange()
    const waiting = scheduler.peek()
    const typing = waiting?.id === id ? waiting.patch : {}
    if (holdsSent && elsewhere.every((f) => typing[f] === undefined)) {
      // Their change of a field the page is not changing is shown; the page's text now stands on this version.
      if (elsewhere.includes('title')) title.value = saved.title
      if (elsewhere.includes('content')) page.takeContent(saved.content)
      base = baseOfCopy(saved)
      if (elsewhere.length > 0) void nextTick(page.fitTitle)
      return
    }
    // The answer holds the other side's text where this page had not changed it:
    // shown, unless something was typed since (its next save then meets the server's text again).
    if (scheduler.hasPendingFor(id) || store.currentNote?.id !== id) return
    page.takeFromNote()
    void nextTick(page.fitTitle)
  }

  /** Takes a change the editor still holds back (a long note sends its HTML when typing pauses). */
  function takeEditorChange(): void {
    page.editor.value?.flushUpdate?.()
  }

  function flushPendingSave(): Promise<void> {
    takeEditorChange()
    return scheduler.flush()
  }

  /**
   * Before the page may go away: the pending patch is written to local storage
   * at once, then sent; the copy is dropped when the store has saved or queued it.
   */
  function keepAndFlush(): Promise<void> {
    takeEditorChange()
    const pending = scheduler.peek()
    if (!pending) return flushPendingSave()
    const kept = keepUnsent(localStorage, sessionAccount(auth), pending.id, pending.patch)
    return flushPendingSave().then(() => dropUnsent(localStorage, kept))
  }

  // A newer version of the open note (background sync, a pin's answer) is
  // taken over, unless the page holds text that is newer still: a change
  // waiting for its quiet second, or a save of the page on its way. That text
  // keeps its base, unless the newer version holds the very texts of the base
  // (only something else changed): a save over a version whose text the page
  // never showed would overwrite it unseen.
  watch(
    () => store.currentNote?.version,
    (version) => {
      const n = store.currentNote
      const id = loadedId.value
      if (!n || version === undefined || !id || n.id !== id || routeId.value !== id) return
      refreshLocalBadge()
      if (version === base.version || scheduler.savingFor(id)) return
      // What the editor of a long note still holds back is unsent typing too.
      takeEditorChange()
      if (scheduler.hasPendingFor(id)) {
        const newer = baseOfCopy(n)
        if (newer.title === base.title && newer.content === base.content) base = newer
        return
      }
      page.takeFromNote()
      void nextTick(page.fitTitle)
    },
  )

  // ----- immediate saves

  function saveNow(): void {
    takeEditorChange()
    const id = loadedId.value
    if (!id) return
    // What changed goes now; with nothing changed, the whole text is saved as asked.
    const waiting = scheduler.peek()
    void scheduler.sendNow(id, waiting?.id === id ? waiting.patch : { title: title.value, content: content.value })
  }

  function onKeydown(event: KeyboardEvent): void {
    if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 's') return
    event.preventDefault()
    saveNow()
  }

  /**
   * Deletes the note with `remove`. A change still waiting would be sent into
   * the trash; it comes back if the delete fails. Tells whether it was deleted.
   */
  async function deleteWithPending(id: string, remove: () => Promise<void>): Promise<boolean> {
    const waiting = scheduler.peek()
    scheduler.cancelFor(id)
    try {
      await remove()
    } catch {
      if (waiting?.id === id) scheduler.schedule(id, waiting.patch)
      return false
    }
    store.dropDraft(id)
    return true
  }

  // ----- what a save has to tell

  /** A conflict on this note kept the other side's text as a note of its own. */
  const conflictHere = computed(() => {
    const id = loadedId.value
    return id ? (store.conflictCopies.filter((c) => c.noteId === id).at(-1) ?? null) : null
  })

  function dismissConflict(): void {
    const id = loadedId.value
    store.conflictCopies = store.conflictCopies.filter((c) => c.noteId !== id)
  }

  // ----- save badge

  const saveBadge = ref<SaveBadge | null>(null)
  /** What the badge last said, kept after "Saved" fades, on the page's element for whoever checks the state. */
  const saveState = ref<SaveBadge | null>(null)
  watch(saveBadge, (shown) => {
    if (shown) saveState.value = shown
  })

  let badgeTimer: ReturnType<typeof setTimeout> | null = null
  watch(
    () => store.saving,
    (saving) => {
      if (badgeTimer !== null) clearTimeout(badgeTimer)
      badgeTimer = null
      if (saving) {
        saveBadge.value = 'saving'
      } else if (saveBadge.value === 'saving') {
        // "Saved" only when the server holds it; a change kept for later is on this device only.
        const id = loadedId.value
        saveBadge.value = id && store.hasPendingMutation(id) ? 'local' : 'saved'
        // Kept in sight until the next save: the text is not on the server yet.
        if (saveBadge.value === 'local') return
        badgeTimer = setTimeout(() => {
          badgeTimer = null
          saveBadge.value = null
        }, SAVED_SHOWN_MS)
      }
    },
  )

  /** "Saved on this device" gives way once the change has reached the server (a replay). */
  function refreshLocalBadge(): void {
    const id = loadedId.value
    if (saveBadge.value !== 'local' || !id || store.hasPendingMutation(id)) return
    saveBadge.value = 'saved'
    badgeTimer = setTimeout(() => {
      badgeTimer = null
      saveBadge.value = null
    }, SAVED_SHOWN_MS)
  }

  watch(() => store.offline, refreshLocalBadge)
  watch(() => store.queueSent, refreshLocalBadge)

  // ----- lifecycle

  let stopGoingAway: (() => void) | null = null
  let stopQuitHandler: (() => void) | null = null

  onMounted(() => {
    document.addEventListener('keydown', onKeydown)
    stopGoingAway = onPageGoingAway(() => void keepAndFlush())
    // The shell waits for this before it ends the program (tray "Exit", Ctrl+Q, update restart).
    stopQuitHandler = onQuitRequested(keepAndFlush)
  })

  onBeforeRouteLeave(() => {
    void flushPendingSave()
  })

  onBeforeUnmount(() => {
    document.removeEventListener('keydown', onKeydown)
    stopGoingAway?.()
    stopQuitHandler?.()
    if (badgeTimer !== null) clearTimeout(badgeTimer)
    void flushPendingSave()
  })

  return {
    scheduler,
    saveBadge,
    saveState,
    standOn,
    scheduleSave,
    takeEditorChange,
    flushPendingSave,
    deleteWithPending,
    conflictHere,
    dismissConflict,
  }
}
