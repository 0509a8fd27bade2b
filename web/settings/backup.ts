// Backup export and import of the signed-in account. Both read and write the
// server directly, not the local caches, and report only through the state
// they return.
import { ref } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import { holdBackgroundSync } from '@/data/backgroundSync'
import type { Note, Tag } from '@/data/noteRecords'
import { sanitizeNoteHtml } from '@/shared/noteHtml'
import { backupFileName, backupPieces, EXPORT_FAILED_MESSAGE, noteEntryText, readNoteList, type BackupPlan, type NoteListReader } from './backupFile'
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

/**
 * A note in its text form for the file. Its content is outside input, as
 * an import takes it: it goes through the note sanitizer, so that a backup
 * never carries script on to wherever it is opened.
 */
function safeEntryText(note: unknown): string {
  if (typeof note !== 'object' || note === null) return noteEntryText(note)
  const { content } = note as { content?: unknown }
  return noteEntryText(typeof content === 'string' ? { ...note, content: sanitizeNoteHtml(content) } : note)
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
   * form for the file, and the tags.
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
        entries[i] = safeEntryText(await api.get<Note>(`/api/notes/${encodeURIComponent(id)}`))
      } catch {
        entries[i] = safeEntryText(list.entry(i))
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
        // Most often a tag of that name exists already: link to it instead.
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

    for (const notebook of notebooks) {
      position++
      progress.value = `Importing notebook ${position}/${total}: ${titleOf(notebook.title)}...`
      try {
        const made = await api.post<Note>('/api/notes', { title: titleOf(notebook.title), content: sanitizeNoteHtml(notebook.content), type: 'folder' })
        if (notebook.id !== null) noteIds.set(notebook.id, made.id)
        created++
      } catch {
        // skipped: the server refused this notebook
      }
    }

    for (const note of others) {
      position++
      progress.value = `Importing note ${position}/${total}: ${titleOf(note.title)}...`
      let made: Note
      try {
        const parent = note.parent_id !== null ? (noteIds.get(note.parent_id) ?? null) : null
        // A backup file is outside input: what it holds is stored as the editor would save it.
        made = await api.post<Note>('/api/notes', { title: titleOf(note.title), content: sanitizeNoteHtml(note.content), type: note.type, parent_id: parent })
      } catch {
        continue
      }
      if (note.id !== null) noteIds.set(note.id, made.id)
      created++
      for (const oldTag of note.tagIds) {
        // A link to a tag the file does not hold has nothing to restore.
        if (!fileTags.has(oldTag)) continue
        links++
        const tagId = tagIds.get(oldTag)
        if (tagId === undefined) continue
        try {
          await api.post(`/api/notes/${encodeURIComponent(made.id)}/tags/${encodeURIComponent(tagId)}`, {})
          linked++
        } catch {
          // counted as failed; the next link goes on
        }
      }
    }
    return { created, total, linked, links }
  }

  return { message, exporting, importing, progress, exportBackup, importBackup }
}
