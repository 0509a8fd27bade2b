// A page for the browser tests and benchmarks, never shipped: the desktop
// layer's stores made as the main page makes them (desktop API client, auth
// store over the stand-in shell's credential store, then the notes and tags
// stores, the background sync), with no interface. The tests call its
// operations through window.__quorinDriver.
import { createPinia, setActivePinia } from 'pinia'
import '@/core/desktop/desktopApi'
import { errorStatus } from '@/core/client/httpError'
import { useAuthStore, useNotesStore, useTagsStore } from '@/app/stores'
import { useBackgroundSync } from '@/data/backgroundSync'
import { createNotesStore, loadOfflineMutations } from '@/data/notesStore'
import type { NoteCreate, NotePatch } from '@/data/noteRecords'

setActivePinia(createPinia())
const auth = useAuthStore()
// As the route guard does before the main layout shows.
const ready = auth.init()
const notes = useNotesStore()
const tags = useTagsStore()
const background = useBackgroundSync()

const operations = {
  login: (email: string, password: string) => auth.login(email, password),
  logout: () => auth.logout(),
  fetchNotes: () => notes.fetchNotes(),
  fetchNote: async (id: string) => {
    await notes.fetchNote(id)
    return notes.currentNote
  },
  createNote: (body: NoteCreate) => notes.createNote(body),
  updateNote: (id: string, patch: NotePatch) => notes.updateNote(id, patch),
  moveNote: (id: string, parentId: string | null) => notes.moveNote(id, parentId),
  replay: () => notes.syncOfflineMutations(),
  startOnlineSync: () => notes.startOnlineSync(),
  checkConnection: () => notes.checkConnection(),
  sync: () => background.sync(),
  fetchTags: () => tags.fetchTags(),
  cachedNote: (id: string) => notes.getCachedNoteData(id),
  state: () => ({
    user: auth.user?.id ?? null,
    notes: notes.notes,
    currentNote: notes.currentNote,
    offline: notes.offline,
    queue: loadOfflineMutations(),
    refused: notes.refusedChanges,
    tags: tags.tags,
  }),
}

export type DriverOperation = keyof typeof operations
export type DriverResult = { ok: unknown } | { error: string; status: number | null }

async function call(name: DriverOperation, args: unknown[]): Promise<DriverResult> {
  await ready
  try {
    const value = await (operations[name] as (...a: unknown[]) => unknown)(...args)
    return { ok: value === undefined ? null : JSON.parse(JSON.stringify(value)) }
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e), status: errorStatus(e) ?? null }
  }
}

declare global {
  interface Window {
    __quorinDriver: {
      ready: Promise<void>
      call: typeof call
      /** For benchmarks that make stores of their own. */
      modules: { createPinia: typeof createPinia; setActivePinia: typeof setActivePinia; createNotesStore: typeof createNotesStore }
    }
  }
}

window.__quorinDriver = { ready, call, modules: { createPinia, setActivePinia, createNotesStore } }
