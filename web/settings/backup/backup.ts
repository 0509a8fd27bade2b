// Backup export and import of the signed-in account. Both read and write the
// server directly, not the local caches, and report only through the state
// they return.
import { ref } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import { holdBackgroundSync } from '@/data/backgroundSync'
import { checkedCreatedNote } from '@/data/createdNote'
import { normalizeNoteList, type Note, type NoteCreate, type NoteType, type Tag } from '@/data/noteRecords'
import { checkedReply, mayHaveBeenApplied } from '@/data/syncFailures'
import { findCreatedCopy, type UnconfirmedCreate } from '@/data/unconfirmedCreates'
import { sanitizeNoteHtml } from '@/shared/noteHtml'
import { backupFileName, backupPieces, EXPORT_FAILED_MESSAGE, noteEntryText, readNoteList, type BackupNote, type BackupPlan, type NoteListReader } from './backupFile'
import { mapInOrderLimited } from './inOrderLimited'

const READING = 'Reading backup file...'
const WRITING = 'Writing backup file...'
const READING_LIST = 'Reading note list...'
const percent = (done: number, total: number) => `${Math.min(100, Math.floor((done / Math.max(total, 1)) * 100))}%`

/** How often a long export's count is shown at most. */
const PROGRESS_EVERY_MS = 100

/**
 * Per-note requests of an export in flight at once. Each note is two round
 * trips (its own CORS preflight, as the bearer header needs one per address,
 * then the request) through the web view's network process, and the time
 * goes in the trips, not the server: in the program, at the same load, 16
 * fetched a 5,000-note account in about 15 s where 8 took 18 to 25 s. Far
 * more would let the last ones queue past their time-out on a slow server.
 */
export const EXPORT_CONCURRENCY = 16

export interface BackupShell {
  /** The chosen path, or null when the user cancelled. */
  saveDialog(defaultPath: string): Promise<string | null>
  openDialog(): Promise<string | null>
  /** Writes the text that `pieces` make, one after another, calling `wrote` with the characters written so far. */
  writeFile(path: string, pieces: Iterable<string>, wrote: (chars: number) => void): Promise<void>
  /** Reads and parses a backup file, off the page's thread where it can, calling `progress` as it reads. */
  readBackup(path: string, progress: (read: number, size: number) => void): Promise<BackupPlan>
}

export interface BackupDeps {
  api: () => ApiClient
  shell: BackupShell
  now?: () => Date
  /** Fetches the workspace again (the note list, the tags) after an import created something. */
  refreshWorkspace?: () => Promise<unknown>
}

export interface BackupMessage {
  type: 'success' | 'error'
  text: string
}

function messageOf(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string' && (e as { message: string }).message) {
    return (e as { message: string }).message
  }
  if (e !== undefined && e !== null && String(e) !== '') return String(e)
  return fallback
}

/** What an import made of a file: notebooks and notes, and the links of those notes to the file's tags. */
export interface RestoreCount {
  created: number
  total: number
  linked: number
  links: number
}

/**
 * The closing message of an import. Anything the server refused makes it an
 * error that says how much arrived: a success over a partial restore would
 * let the user delete the account the backup came from.
 */
export function restoreMessage({ created, total, linked, links }: RestoreCount): BackupMessage {
  if (created === total && linked === links) return { type: 'success', text: `Restored ${created} items from backup` }
  const failedItems = total - created
  const failedLinks = links - linked
  const restored = `Restored ${created} of ${total} items from backup`
  if (failedLinks === 0) return { type: 'error', text: `${restored}; the other ${failedItems} failed` }
  const linkPart = `${failedLinks} of ${links} tag links failed`
  if (failedItems === 0) return { type: 'error', text: `${restored}; ${linkPart}` }
  return { type: 'error', text: `${restored}; the other ${failedItems} failed, and ${linkPart}` }
}

export function useBackup(deps: BackupDeps) {
  const message = ref<BackupMessage | null>(null)
  const exporting = ref(false)
  const importing = ref(false)
  const progress = ref('')
  const now = deps.now ?? (() => new Date())

  async function exportBackup(): Promise<void> {
    message.value = null
    exporting.value = true
    const releaseSync = holdBackgroundSync()
    try {
      const api = deps.api()
      // Everything is fetched before the dialog waits for the user; the
      // notes are held as text only, never as records and text at once, and
      // the file is written from them piece by piece.
      const [entries, tags] = await fetchAccount(api)
      const count = entries.length
      const exportedAt = now().toISOString()
      progress.value = ''
      const path = await deps.shell.saveDialog(backupFileName(now()))
      if (!path) return
      progress.value = WRITING
      let total = 0
      for (const entry of entries) total += entry.length
      await deps.shell.writeFile(path, backupPieces(exportedAt, entries, tags), (chars) => {
        progress.value = `${WRITING} ${percent(chars, total)}`
      })
      message.value = { type: 'success', text: `Backup saved — ${count} notes exported` }
    } catch (e) {
      console.error('Backup failed:', e)
      message.value = { type: 'error', text: messageOf(e, EXPORT_FAILED_MESSAGE) }
    } finally {
      // A long export shows how far it has come; nothing of it stays.
      if (/^(Reading note list|Exporting|Writing)/.test(progress.value)) progress.value = ''
      exporting.value = false
      releaseSync()
    }
  }

  /**
   * Every note as GET /api/notes/{id} gives it, in the list's order (a note
   * whose own request fails as the list gave it), each already in its text
   * form for the file, and the tags. The content goes in as the server
   * answered it: markup another client wrote (frames, styles, form controls)
   * is part of the account, and an import sanitizes what it restores.
   */
  async function fetchAccount(api: ApiClient): Promise<[string[], Tag[]]> {
    // The list carries every note's content: hundreds of megabytes on a
    // large account. It is read as it arrives, showing how far it has come.
    progress.value = READING_LIST
    const list = await api.get<NoteListReader>('/api/notes', { all: 'true' }, {
      longBody: true,
      read: (reply) => readNoteList(reply, (bytes) => {
        progress.value = `${READING_LIST} ${Math.floor(bytes / 1_000_000)} MB`
      }),
    })
    const tags = await api.get<Tag[]>('/api/tags')
    const { ids } = list
    const entries = new Array<string>(ids.length)
    let done = 0
    // Shown a few times a second, not for every note: each change redraws
    // the page, and thousands of redraws slowed the requests down.
    let shownAt = -Infinity
    await mapInOrderLimited(ids, EXPORT_CONCURRENCY, async (id, i) => {
      try {
        entries[i] = noteEntryText(await api.get<Note>(`/api/notes/${encodeURIComponent(id)}`))
      } catch {
        entries[i] = noteEntryText(list.entry(i))
      }
      list.release(i)
      done++
      if (done < ids.length && performance.now() - shownAt < PROGRESS_EVERY_MS) return
      shownAt = performance.now()
      progress.value = `Exporting note ${done}/${ids.length}...`
    })
    return [entries, tags]
  }

  async function importBackup(): Promise<void> {
    const path = await deps.shell.openDialog().catch((e: unknown) => {
      console.error('Restore failed:', e)
      message.value = { type: 'error', text: messageOf(e, 'Failed to restore backup') }
      return null
    })
    if (!path) return
    importing.value = true
    message.value = null
    progress.value = READING
    let created = 0
    const releaseSync = holdBackgroundSync()
    try {
      // A file read in one piece keeps the plain text; a larger one shows how far it has come.
      const plan = await deps.shell.readBackup(path, (read, size) => {
        if (read < size || progress.value !== READING) progress.value = `${READING} ${percent(read, size)}`
      })
      const count = await restore(deps.api(), plan)
      created = count.created
      message.value = restoreMessage(count)
      progress.value = ''
    } catch (e) {
      console.error('Restore failed:', e)
      message.value = { type: 'error', text: messageOf(e, 'Failed to restore backup') }
      progress.value = ''
    } finally {
      importing.value = false
      releaseSync()
    }
    // Nothing else brings the new notes and tags into the sidebar before
    // the next sync.
    if (created > 0 && deps.refreshWorkspace) {
      await deps.refreshWorkspace().catch((e: unknown) => console.error('Refreshing after the restore failed:', e))
    }
  }

  /** Creates the plan's content one request after another; gives what the server took of it. */
  async function restore(api: ApiClient, plan: BackupPlan): Promise<RestoreCount> {
    const tagIds = new Map<string, string>()
    const fileTags = new Set<string>()
    for (const tag of plan.tags ?? []) {
      if (tag.id !== null) fileTags.add(tag.id)
      progress.value = `Creating tag: ${tag.name}...`
      try {
        const made = await api.post<Tag>('/api/tags', { name: tag.name, color: tag.color })
        if (tag.id !== null) tagIds.set(tag.id, made.id)
      } catch {
        // Most often a tag of that name exists already (or it was made and its answer lost): link to it instead.
        const existing = await api.get<Tag[]>('/api/tags')
        const namesake = existing.find((t) => t.name === tag.name)
        if (namesake && tag.id !== null) tagIds.set(tag.id, namesake.id)
      }
    }

    const noteIds = new Map<string, string>()
    const total = plan.notes.length
    let position = 0
    let created = 0
    let links = 0
    let linked = 0
    const titleOf = (title: string) => title || 'Untitled'
    const notebooks = plan.notes.filter((n) => n.type === 'folder')
    const others = plan.notes.filter((n) => n.type !== 'folder')
    const creates = importCreates(api)

    async function linkTags(note: BackupNote, noteId: string): Promise<void> {
      for (const oldTag of note.tagIds) {
        // A link to a tag the file does not hold has nothing to restore.
        if (!fileTags.has(oldTag)) continue
        links++
        const tagId = tagIds.get(oldTag)
        if (tagId === undefined) continue
        const path = `/api/notes/${encodeURIComponent(noteId)}/tags/${encodeURIComponent(tagId)}`
        // Linking twice keeps one link: a link whose answer was lost is asked for once more.
        for (let attempt = 0; attempt < 2; attempt++) {
          try {
            await api.post(path, {})
            linked++
            break
          } catch (e) {
            if (!mayHaveBeenApplied(e)) break
          }
        }
      }
    }

    const made = (withTags: boolean) => async (entry: BackupNote, note: Note) => {
      if (entry.id !== null) noteIds.set(entry.id, note.id)
      created++
      if (withTags) await linkTags(entry, note.id)
    }

    const madeNotebook = made(false)
    for (const notebook of notebooks) {
      position++
      progress.value = `Importing notebook ${position}/${total}: ${titleOf(notebook.title)}...`
      await creates.send(notebook, { title: titleOf(notebook.title), content: sanitizeNoteHtml(notebook.content), type: 'folder' }, madeNotebook)
    }
    // Notes go inside notebooks by their server ids: every lost notebook is found (or made) first.
    await creates.settle(madeNotebook)

    const madeNote = made(true)
    for (const note of others) {
      position++
      progress.value = `Importing note ${position}/${total}: ${titleOf(note.title)}...`
      // A note inside another note whose answer was lost waits for it to be found.
      if (note.parent_id !== null && creates.isLost(note.parent_id)) await creates.settle(madeNote)
      const parent = note.parent_id !== null ? (noteIds.get(note.parent_id) ?? null) : null
      // A backup file is outside input: what it holds is stored as the editor would save it.
      const body = { title: titleOf(note.title), content: sanitizeNoteHtml(note.content), type: note.type as NoteType, parent_id: parent }
      await creates.send(note, body, madeNote)
    }
    await creates.settle(madeNote)
    return { created, total, linked, links }
  }

  return { message, exporting, importing, progress, exportBackup, importBackup }
}

/** Rounds of looking lost creates up (and sending those not found again) before they count as failed. */
const LOST_CREATE_ROUNDS = 3

type CreateBody = NoteCreate & { content: string }
type Made = (entry: BackupNote, note: Note) => Promise<void>

/**
 * The creates of an import. A create whose answer was lost (cut, timed out,
 * a 5xx, not a note) may have made its note: it is looked up among the
 * account's notes (same texts, type and place, made after the newest note
 * this import has seen made, and not already another entry's) before it is
 * sent again or counted as failed, so that nothing arrives twice and the
 * closing counts say what the server holds.
 */
function importCreates(api: ApiClient) {
  let lost: { entry: BackupNote; body: CreateBody; sent: UnconfirmedCreate }[] = []
  const lostIds = new Set<string>()
  const claimed = new Set<string>()
  /** The newest `created_at` among the notes this import was answered with, by the server's clock. */
  let newestMade: number | null = null

  const take = async (entry: BackupNote, note: Note, made: Made) => {
    claimed.add(note.id)
    const at = Date.parse(note.created_at)
    if (Number.isFinite(at) && (newestMade === null || at > newestMade)) newestMade = at
    await made(entry, note)
  }

  /** The created note; null when the server refused it; undefined when the answer was lost. */
  async function post(body: CreateBody): Promise<Note | null | undefined> {
    try {
      return checkedCreatedNote(await api.post('/api/notes', body), body)
    } catch (e) {
      return mayHaveBeenApplied(e) ? undefined : null
    }
  }

  function remember(entry: BackupNote, body: CreateBody): void {
    // A note made in the same millisecond as the newest one seen still counts as after it.
    const after = newestMade === null ? null : new Date(newestMade - 1).toISOString()
    const sent: UnconfirmedCreate = { title: body.title, content: body.content, parent_id: body.parent_id ?? null, type: body.type, icon: null, after }
    lost.push({ entry, body, sent })
    if (entry.id !== null) lostIds.add(entry.id)
  }

  return {
    async send(entry: BackupNote, body: CreateBody, made: Made): Promise<void> {
      const note = await post(body)
      if (note) await take(entry, note, made)
      else if (note === undefined) remember(entry, body)
    },

    isLost(entryId: string): boolean {
      return lostIds.has(entryId)
    },

    /** Finds or makes again every lost create; those still unknown after a few rounds are left out of the counts. */
    async settle(made: Made): Promise<void> {
      for (let round = 0; round < LOST_CREATE_ROUNDS && lost.length > 0; round++) {
        let list: Note[]
        try {
          list = checkedReply(normalizeNoteList(await api.get('/api/notes', { all: 'true' }, { longBody: true })))
        } catch {
          continue
        }
        const waiting = lost
        lost = []
        for (const item of waiting) {
          const found = findCreatedCopy(item.sent, list, (id) => id, claimed)
          if (found) {
            await take(item.entry, found, made)
            continue
          }
          const note = await post(item.body)
          if (note) await take(item.entry, note, made)
          else if (note === undefined) remember(item.entry, item.body)
        }
      }
      lost = []
      lostIds.clear()
    },
  }
}
