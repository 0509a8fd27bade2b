// The quick-note window's page: saves the typed text as a new note in the
// Inbox straight against the notes server, tells the main window to sync and
// closes. It reads the server origin and the access token but writes no
// stored state; the main page owns that. Its text is kept by the shell as it
// is typed (see quickNoteDraft.ts) until the note is saved or discarded.
import { DEFAULT_SERVER_ORIGIN } from '@/core/buildConfig'
import { readToken } from '@/core/credentials/tokenStorage'
import { bearerHeaders } from '@/core/client/apiClient'
import { storedTokenServer } from '@/core/client/tokenServer'
import { errorStatus, failureText, httpStatusError, isRedirectAnswer, REDIRECT_REFUSED_MESSAGE } from '@/core/client/httpError'
import { getServerBase as storedServerBase } from '@/core/desktop/serverBase'
import { emit, hasShell } from '@/core/shell/bridge'
import { callShell } from '@/core/shell/shellCommands'
import { onQuitRequested } from '@/core/shell/quitRequests'
import { textToNoteHtml } from '@/shared/textToNoteHtml'
import { quickNoteTitle } from '@/shared/quickNoteTitle'
import { createDraftKeeper, keptDraft, type DraftKeeper } from './quickNoteDraft'

const CLOSE_AFTER_SAVE_MS = 600

export const SIGN_IN_TEXT = 'Sign in to save this note'

interface ListedNote {
  id: string
  title?: unknown
  type?: unknown
  content?: unknown
}

/** No usable sign-in: the server refused the token, or the token could not be read. */
class SignInNeeded extends Error {}

function idOf(reply: unknown, what: string): string {
  const id = (reply as { id?: unknown } | null)?.id
  if (typeof id !== 'string' || id === '') throw new Error(`the server's answer to the ${what} has no note id`)
  return id
}

/** Read on every request, so a server changed in the main window applies at once. */
export function getServerBase(): string {
  try {
    return storedServerBase()
  } catch {
    // storage unavailable: use the default
    return DEFAULT_SERVER_ORIGIN
  }
}

export async function getAccessToken(): Promise<string> {
  return (await readToken('access_token')) ?? ''
}

export async function getHeaders(): Promise<Record<string, string>> {
  let token: string
  try {
    token = await getAccessToken()
  } catch (e) {
    // The credential store is locked or its prompt was cancelled.
    console.error('Could not read the sign-in:', e)
    throw new SignInNeeded(SIGN_IN_TEXT)
  }
  return { 'Content-Type': 'application/json', ...bearerHeaders(token) }
}

async function request(method: string, path: string, body?: unknown): Promise<Response> {
  const headers = await getHeaders()
  // A token goes only to the server that issued it.
  const server = (headers.Authorization && storedTokenServer()) || getServerBase()
  const res = await fetch(server + path, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
    // The token goes to its server only, never on to where that server points.
    redirect: 'manual',
  })
  if (isRedirectAnswer(res)) throw new Error(REDIRECT_REFUSED_MESSAGE)
  if (!res.ok) throw httpStatusError(res.status)
  return res
}

async function jsonOrEmpty<T>(res: Response): Promise<T> {
  const text = await res.text()
  return (text ? JSON.parse(text) : {}) as T
}

export async function apiGet<T>(path: string): Promise<T> {
  return (await request('GET', path)).json() as Promise<T>
}

export async function apiPost<T>(path: string, body: unknown): Promise<T> {
  return jsonOrEmpty<T>(await request('POST', path, body))
}

export async function apiPut<T>(path: string, body: unknown): Promise<T> {
  return jsonOrEmpty<T>(await request('PUT', path, body))
}

export function formatTitle(at: Date = new Date()): string {
  return quickNoteTitle(at)
}

function closeThroughWebView(): void {
  try {
    window.close()
  } catch {
    // nothing more to try
  }
}

export async function closeWindow(): Promise<void> {
  if (!hasShell()) return closeThroughWebView()
  try {
    await callShell('window.close')
  } catch {
    closeThroughWebView()
  }
}

export interface QuickNotePage {
  saveNote(): Promise<void>
  readonly saving: boolean
  /** Resolves once a draft kept from an earlier page is back in the text area (and its save has ended). */
  readonly restored: Promise<void>
}

function byId<T extends HTMLElement>(doc: Document, id: string): T {
  const el = doc.getElementById(id)
  if (!el) throw new Error(`quick-note page: #${id} is missing`)
  return el as T
}

/**
 * The note made by an earlier attempt whose create answer never came: in
 * the Inbox, with the title that attempt used, and still without content.
 * Taking another of the same title and no content instead loses nothing.
 */
async function findCreatedNote(inboxId: string, title: string): Promise<string | undefined> {
  const listed = await apiGet<unknown>(`/api/notes?parent_id=${encodeURIComponent(inboxId)}`)
  if (!Array.isArray(listed)) throw new Error('the note list is not a list')
  const found = (listed as ListedNote[]).find(
    (n) => n && typeof n.id === 'string' && n.title === title && n.type === 'note' && !n.content,
  )
  return found?.id
}

/**
 * Saves the text as a note in the Inbox, made once whatever answers are
 * lost: the title is fixed at the first attempt, the draft on disk says a
 * create went out before it goes, and its id once it is known, so a retry
 * (or the next start) gives that note its content instead of making another.
 */
async function saveDraft(keeper: DraftKeeper, typed: string): Promise<void> {
  const inboxId = idOf(await apiGet<unknown>('/api/notes/inbox'), 'Inbox lookup')
  if (!keeper.current?.title) keeper.update({ title: formatTitle(new Date()) })
  const title = keeper.current!.title!
  let noteId = keeper.current!.noteId
  if (!noteId && keeper.current!.creating) {
    noteId = await findCreatedNote(inboxId, title)
    if (noteId) keeper.update({ noteId, creating: false })
  }
  if (!noteId) {
    keeper.update({ creating: true })
    await keeper.sync()
    noteId = idOf(await apiPost<unknown>('/api/notes', { title, type: 'note', parent_id: inboxId }), 'create')
    keeper.update({ noteId, creating: false })
    void keeper.sync()
  }
  // Created first, then given its content, in that order.
  await apiPut(`/api/notes/${noteId}`, { content: textToNoteHtml(typed) })
}

/** Wires the page's elements and keys; call once the document is loaded. */
export function mountQuickNote(doc: Document = document): QuickNotePage {
  const text = byId<HTMLTextAreaElement>(doc, 'noteContent')
  const errorBox = byId<HTMLElement>(doc, 'errorMsg')
  const btnShowMain = byId<HTMLButtonElement>(doc, 'btnShowMain')
  const btnSave = byId<HTMLButtonElement>(doc, 'btnSave')
  const btnCancel = byId<HTMLButtonElement>(doc, 'btnCancel')
  const toast = byId<HTMLElement>(doc, 'savedToast')
  let saving = false
  const keeper = createDraftKeeper({ waitUntilOpen: true })

  function showFailure(e: unknown): void {
    const signIn = e instanceof SignInNeeded || errorStatus(e) === 401
    // The bridge rejects with the shell's error text rather than an Error.
    errorBox.textContent = signIn ? SIGN_IN_TEXT : `Failed to save: ${failureText(e, 'Unknown error')}`
    errorBox.classList.add('visible')
    // The main window is where one signs in.
    btnShowMain.hidden = !(signIn && hasShell())
  }

  /** True once the note is saved. */
  async function saveNote(): Promise<boolean> {
    const typed = text.value.trim()
    if (!typed || saving) return false
    saving = true
    btnSave.disabled = true
    btnSave.textContent = 'Saving...'
    errorBox.classList.remove('visible')
    btnShowMain.hidden = true
    keeper.update({ text: text.value })
    try {
      await saveDraft(keeper, typed)
    } catch (e) {
      console.error('Save failed:', e)
      showFailure(e)
      saving = false
      btnSave.disabled = false
      btnSave.textContent = 'Save'
      // What the failed attempt learned (its title, the note it made) is kept for the next.
      void keeper.sync()
      return false
    }
    await keeper.forget()
    // The note is saved; a main window that misses this finds it at its next sync.
    if (hasShell()) emit('tray-sync', {}).catch(() => undefined)
    toast.classList.add('visible')
    text.value = ''
    setTimeout(() => void closeWindow(), CLOSE_AFTER_SAVE_MS)
    return true
  }

  /** Escape and Cancel discard the text: it does not come back at the next opening. */
  async function discard(): Promise<void> {
    await keeper.forget()
    await closeWindow()
  }

  btnSave.addEventListener('click', () => void saveNote())
  btnCancel.addEventListener('click', () => void discard())
  btnShowMain.addEventListener('click', () => {
    callShell('window.show_main').catch((e) => console.error('Could not show the main window:', e))
  })
  text.addEventListener('input', () => {
    keeper.update({ text: text.value })
    void keeper.sync()
  })
  doc.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault()
      void discard()
    } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault()
      void saveNote()
    }
  })
  // The program ends with the text still here: it is on disk before the
  // shell goes, and the next start saves it.
  onQuitRequested(() => (keeper.current ? keeper.sync() : undefined))

  // A draft an earlier page kept (the program was killed, or ended, before
  // its note was saved) comes back and is saved as the user meant it to be;
  // when that fails the window comes forward with the text and the reason.
  // Keys typed before it is back stay, after it, and the user saves.
  async function restore(): Promise<void> {
    const kept = await keptDraft()
    const typed = text.value
    const recovered = !!kept && kept.text.trim() !== ''
    if (recovered) {
      text.value = typed ? `${kept.text}\n${typed}` : kept.text
      keeper.update({ ...kept, text: text.value })
    }
    keeper.open()
    if (recovered && typed) void keeper.sync()
    if (recovered && !typed && !(await saveNote())) callShell('open_quick_note').catch(() => undefined)
  }
  const restored = restore()
  text.focus()
  // The shell holds the keys typed since its shortcut until the text area
  // can take them; this says it can.
  if (hasShell()) callShell('window.ready').catch(() => undefined)

  return {
    saveNote: async () => {
      await saveNote()
    },
    get saving() {
      return saving
    },
    restored,
  }
}
