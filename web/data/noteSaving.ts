// Creating and saving notes: each save of a note runs under that note's lock
// (the replay takes it too), over the version its change was built on; a
// conflict is merged or its other side kept beside the note (saveConflict.ts).
// What the server cannot take is kept locally with its base and queued, and
// the text being typed is kept on disk as a draft until saved or queued.
import { toRaw } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import type { NoteDraft } from './accountData'
import type { Bound } from './accountFollower'
import { keepConflictCopy } from './conflictCopies'
import { checkedCreatedNote } from './createdNote'
import type { KeyedLock } from './keyedLock'
import { baseOf, UNSENT_BASE_FIELD, unsentBaseOf, type NoteBase } from './noteBase'
import { buildLocalNote, replayBody, type Note, type NoteCreate, type NotePatch, type OfflineMutation } from './noteRecords'
import type { FollowedAccount, NotesState } from './notesState'
import { entryFor } from './offlineQueue'
import type { SavedVersions } from './savedVersions'
import { rebaseOnMerged, saveOverSeen, type ConflictSide, type SaveAttempt } from './saveConflict'
import type { ShownNoteList } from './shownNoteList'
import { isRefusedForGood, mayHaveBeenApplied } from './syncFailures'
import { unconfirmedCreate } from './unconfirmedCreates'

export interface NoteSavingParts {
  useApi: () => ApiClient
  state: NotesState
  account: FollowedAccount
  list: ShownNoteList
  versions: SavedVersions
  noteLock: KeyedLock
  /** A request of the account found the server out of reach. */
  goOffline: (b: Bound) => void
  /** Replays the queue (a change refused for good is set aside and brought back into a note there). */
  replayQueue: () => Promise<void>
}

export function noteSaving(parts: NoteSavingParts) {
  const { useApi, state, account, list, versions, noteLock, goOffline, replayQueue } = parts
  const { currentNote, conflictCopies, queueSent } = state
  const { bind, isCurrent } = account
  const { resolveId, listOf, queueOf } = list

  async function createNote(request: NoteCreate): Promise<Note> {
    const b = bind()
    const body: NoteCreate = { ...request }
    // A notebook made offline and created since is sent under its server id.
    if (typeof body.parent_id === 'string') body.parent_id = resolveId(b, body.parent_id)
    try {
      const known = (id: string) => listOf(b).some((n) => n.id === id) || !!b.data?.loadNote(id)
      const created = checkedCreatedNote(await useApi().post('/api/notes', body), body, known)
      if (isCurrent(b)) {
        list.appendToList(created)
        list.saveShownList(b.data)
      }
      return created
    } catch (e) {
      const local = buildLocalNote(body)
      if (isCurrent(b)) list.listAdded(local.id)
      if (b.data) {
        const known = listOf(b)
        b.data.saveNote(local, true)
        b.data.queue({ action: 'create', noteId: local.id })
        if (mayHaveBeenApplied(e)) b.data.setUnconfirmed(local.id, unconfirmedCreate(body, known))
      }
      list.changeList(b, (notes) => [...notes, local])
      goOffline(b)
      return local
    }
  }

  /** Runs `work` under the note's lock, under the id the note has once the lock is held. */
  async function underNoteLock<T>(b: Bound, id: string, work: (noteId: string) => Promise<T>): Promise<T> {
    for (;;) {
      const noteId = resolveId(b, id)
      let moved = false
      const result = await noteLock(noteId, async () => {
        // A replayed create may have given the note its server id while we waited.
        if (resolveId(b, id) !== noteId) {
          moved = true
          return undefined as T
        }
        return work(noteId)
      })
      if (!moved) return result
    }
  }

  /** The copy a save builds on: the open note, else the pending copy, else the list entry. */
  function localCopyForSave(b: Bound, noteId: string, queued: OfflineMutation | undefined): Note | null {
    if (isCurrent(b)) {
      if (currentNote.value?.id === noteId) return toRaw(currentNote.value)
      const pending = queued ? b.data?.loadNote(noteId) : null
      return pending ?? list.listEntry(noteId)
    }
    return b.data?.loadNote(noteId) ?? listOf(b).find((n) => n.id === noteId) ?? null
  }

  function showSaved(b: Bound, note: Note): void {
    if (!isCurrent(b)) return
    if (currentNote.value?.id === note.id) currentNote.value = note
    list.replaceInList(note)
  }

  /**
   * What a save builds on: the base kept with an unsent change, else the
   * caller's (the page's text was built on it), else the copy the store
   * holds: its version, with the texts of the server's copy of that version.
   */
  function baseForSave(b: Bound, noteId: string, local: Note | null, pending: Note | null, given?: NoteBase): NoteBase {
    if (pending) return unsentBaseOf(pending)
    if (given && given.version > 0) return given
    if (!local) return { version: 0, title: null, content: null }
    const cached = b.data?.loadNote(noteId)
    return baseOf(cached && cached.version === local.version ? cached : local)
  }

  /**
   * Saves a change of a note. `base`: the server version (and its texts)
   * the change was built on, when the caller knows better than the store
   * (the page, whose text may be older than a copy fetched meanwhile).
   */
  async function updateNote(id: string, patch: NotePatch, base?: NoteBase): Promise<Note | null> {
    const b = bind()
    state.saving.value = true
    try {
      return await underNoteLock(b, id, async (noteId) => {
        // A list entry read without its text must not become the note's copy.
        await b.data?.listWhole()
        const queued = entryFor(queueOf(b), noteId)
        const local = localCopyForSave(b, noteId, queued)
        const { version: _given, ...fields } = patch
        const pending = queued?.action === 'update' ? (b.data?.loadNote(noteId) ?? local) : null
        const attempt: SaveAttempt = {
          // The note still holds an unsent change: send it along, as the
          // replay would, so that saving part of the note does not drop the rest.
          fields: pending ? { ...replayBody(pending), ...fields } : fields,
          base: baseForSave(b, noteId, local, pending, base),
        }
        if (!isCurrent(b)) return keepLocally(b, noteId, local, attempt)
        const asSent = { ...attempt.fields }
        const over = attempt.base.version
        // The caller's last save came back merged and its text is still built on what it sent.
        const merged = !pending && base ? versions.lastMerged(noteId) : undefined
        const rebased = merged && merged.over === over ? rebaseOnMerged(merged, attempt.fields) : null
        if (merged && rebased) {
          attempt.fields = rebased
          attempt.base = baseOf(merged.result)
        }
        try {
          const saved = await saveOverSeen(useApi(), noteId, attempt, conflictSide(b, noteId))
          versions.heard(saved)
          versions.answered(noteId, over, asSent, saved)
          b.data?.saveNote(saved)
          if (queued?.action === 'update') {
            b.data?.unqueue(queued)
            queueSent.value += 1
          }
          showSaved(b, saved)
          if (isCurrent(b)) list.saveShownList(b.data)
          return saved
        } catch (e) {
          const merged = keepLocally(b, noteId, local, attempt)
          // A refusal for good is no sign of a server out of reach: the
          // replay sets the change aside and brings it back into a note now.
          if (isRefusedForGood(e)) void Promise.resolve().then(() => replayQueue())
          else goOffline(b)
          return merged
        }
      })
    } finally {
      if (isCurrent(b)) state.saving.value = false
    }
  }

  /** What a save of the note does when another writer's version stands on the server. */
  function conflictSide(b: Bound, noteId: string): ConflictSide {
    return {
      keepCopy: async (create) => {
        const data = b.data
        const { note, made } = await keepConflictCopy(
          {
            api: useApi(),
            load: (id) => data?.conflictCopy(id) ?? null,
            save: (id, record) => data?.setConflictCopy(id, record),
            knownNotes: () => listOf(b),
          },
          noteId,
          create,
        )
        keptBeside(b, noteId, note, made)
      },
      textsOf: (version) => versions.textsOf(noteId, version),
      seen: versions.heard,
    }
  }

  /** A note made (or brought up to date) to keep the other side of a conflict: listed, and told to the page once. */
  function keptBeside(b: Bound, noteId: string, copy: Note, made = true): void {
    b.data?.saveNote(copy)
    list.changeList(b, (notes) => [...notes.filter((n) => n.id !== copy.id), copy])
    if (!isCurrent(b)) return
    list.listAdded(copy.id)
    if (!made && conflictCopies.value.some((c) => c.copyId === copy.id)) return
    conflictCopies.value = [...conflictCopies.value.filter((c) => c.copyId !== copy.id), { noteId, copyId: copy.id, copyTitle: copy.title }]
  }

  /** Keeps a change that could not be sent: merged into the local copy with its base, and queued. */
  function keepLocally(b: Bound, noteId: string, local: Note | null, attempt: SaveAttempt): Note | null {
    if (!local) return null
    const merged: Note = {
      ...local,
      ...attempt.fields,
      id: local.id,
      updated_at: new Date().toISOString(),
      version: attempt.base.version,
      [UNSENT_BASE_FIELD]: attempt.base,
    }
    if (b.data) {
      b.data.saveNote(merged, true)
      // A local note's create will carry the merged state.
      if (entryFor(b.data.loadQueue(), noteId)?.action !== 'create') b.data.queue({ action: 'update', noteId })
    }
    if (isCurrent(b) && currentNote.value?.id === noteId) currentNote.value = merged
    list.changeList(b, (notes) => notes.map((n) => (n.id === noteId ? merged : n)))
    return merged
  }

  // ----- drafts: the text being typed, kept on disk until saved or queued

  function keepDraft(draft: NoteDraft): void {
    bind().data?.saveDraft(draft)
  }

  /** Drops the note's draft, unless it holds a text other than `sent` (typed since); a field not sent is not compared. */
  function dropDraft(noteId: string, sent?: { title?: string; content?: string }): void {
    const data = bind().data
    const kept = data?.loadDraft(noteId)
    if (!kept) return
    if (sent && ((sent.title !== undefined && kept.title !== sent.title) || (sent.content !== undefined && kept.content !== sent.content))) return
    data?.removeDraft(noteId)
  }

  /** Saves the drafts an earlier run left (it ended before it saved them), each over its own base. */
  async function sendDrafts(): Promise<void> {
    const b = bind()
    const drafts = b.data?.loadDrafts() ?? []
    await Promise.all(
      drafts.map(async (draft) => {
        const kept = await updateNote(draft.noteId, { title: draft.title, content: draft.content }, draft.base)
        if (kept && isCurrent(b)) dropDraft(draft.noteId, draft)
      }),
    )
  }

  return { createNote, updateNote, showSaved, conflictSide, keepDraft, dropDraft, sendDrafts }
}
