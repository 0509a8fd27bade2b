// The quick-note window's page: saves the typed text as a new note in the
// Inbox straight against the notes server, tells the main window to sync and
// closes. It reads the server origin and the access token but writes no
// stored state; the main page owns that.
import { DEFAULT_SERVER_ORIGIN } from '@/core/buildConfig'
import { readToken } from '@/core/auth/tokenStorage'
import { bearerHeaders } from '@/core/client/apiClient'
import { storedTokenServer } from '@/core/client/tokenServer'
import { failureText, isRedirectAnswer, REDIRECT_REFUSED_MESSAGE } from '@/core/client/httpError'
import { getServerBase as storedServerBase } from '@/core/desktop/serverBase'
import { emit, hasShell, invoke } from '@/core/shell/bridge'
import { textToNoteHtml } from '@/shared/textToNoteHtml'
import { quickNoteTitle } from '@/shared/quickNoteTitle'

const CLOSE_AFTER_SAVE_MS = 600

interface NoteReply {
  id: string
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
  return { 'Content-Type': 'application/json', ...bearerHeaders(await getAccessToken()) }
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
  if (!res.ok) throw new Error(`HTTP ${res.status}`)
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
    await invoke('window.close')
  } catch {
    closeThroughWebView()
  }
}

export interface QuickNotePage {
  saveNote(): Promise<void>
  readonly saving: boolean
}

function byId<T extends HTMLElement>(doc: Document, id: string): T {
  const el = doc.getElementById(id)
  if (!el) throw new Error(`quick-note page: #${id} is missing`)
  return el as T
}

/** Wires the page's elements and keys; call once the document is loaded. */
export function mountQuickNote(doc: Document = document): QuickNotePage {
  const text = byId<HTMLTextAreaElement>(doc, 'noteContent')
  const errorBox = byId<HTMLElement>(doc, 'errorMsg')
  const btnSave = byId<HTMLButtonElement>(doc, 'btnSave')
  const btnCancel = byId<HTMLButtonElement>(doc, 'btnCancel')
  const toast = byId<HTMLElement>(doc, 'savedToast')
  let saving = false

  async function saveNote(): Promise<void> {
    const typed = text.value.trim()
    if (!typed || saving) return
    saving = true
    btnSave.disabled = true
    btnSave.textContent = 'Saving...'
    errorBox.classList.remove('visible')
    try {
      const inbox = await apiGet<NoteReply>('/api/notes/inbox')
      const title = formatTitle(new Date())
      const content = textToNoteHtml(typed)
      // Created first, then given its content, in that order.
      const created = await apiPost<NoteReply>('/api/notes', { title, type: 'note', parent_id: inbox.id })
      await apiPut(`/api/notes/${created.id}`, { content })
    } catch (e) {
      console.error('Save failed:', e)
      // The bridge rejects with the shell's error text rather than an Error.
      errorBox.textContent = `Failed to save: ${failureText(e, 'Unknown error')}`
      errorBox.classList.add('visible')
      saving = false
      btnSave.disabled = false
      btnSave.textContent = 'Save'
      return
    }
    // The note is saved; a main window that misses this finds it at its next sync.
    if (hasShell()) emit('tray-sync', {}).catch(() => undefined)
    toast.classList.add('visible')
    text.value = ''
    setTimeout(() => void closeWindow(), CLOSE_AFTER_SAVE_MS)
  }

  btnSave.addEventListener('click', () => void saveNote())
  btnCancel.addEventListener('click', () => void closeWindow())
  doc.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault()
      void closeWindow()
    } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault()
      void saveNote()
    }
  })
  text.focus()
  // The shell holds the keys typed since its shortcut until the text area
  // can take them; this says it can.
  if (hasShell()) invoke('window.ready').catch(() => undefined)

  return {
    saveNote,
    get saving() {
      return saving
    },
  }
}
