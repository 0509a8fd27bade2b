// The quick note's draft, kept by the shell in a file of its own: this page
// keeps nothing in the web storage, which is the main page's, and a draft
// there would not be this window's anyway. It outlives a crash of the page
// and a kill of the whole program, and is forgotten once the note is saved
// or the user discards it.

import { hasShell } from '@/core/shell/bridge'
import { callShell } from '@/core/shell/shellCommands'

export interface QuickNoteDraft {
  /** The text area's value as typed. */
  text: string
  /** Fixed at the first attempt to save, so that a retry looks for its own note. */
  title?: string
  /** The note made for this text: a retry gives it the content instead of making another. */
  noteId?: string
  /** A create went out and its answer never came: the note may exist without its id here. */
  creating?: boolean
}

function isDraft(value: unknown): value is QuickNoteDraft {
  if (typeof value !== 'object' || value === null) return false
  const d = value as Record<string, unknown>
  return (
    typeof d.text === 'string' &&
    (d.title === undefined || typeof d.title === 'string') &&
    (d.noteId === undefined || typeof d.noteId === 'string') &&
    (d.creating === undefined || typeof d.creating === 'boolean')
  )
}

export interface DraftKeeper {
  /** Lets the writes go (a keeper made to wait for the kept draft holds them until then). */
  open(): void
  /** The draft as this page holds it; null when nothing is kept. */
  readonly current: QuickNoteDraft | null
  /** Changes the draft; the shell hears of it at the next sync. */
  update(change: Partial<QuickNoteDraft>): void
  /** Resolves once the draft as it is now (or a later one) is on disk; never rejects. */
  sync(): Promise<void>
  /** Drops the draft, here and on disk; resolves once it is gone. */
  forget(): Promise<void>
}

/** The draft the shell kept from an earlier page, or null. */
export async function keptDraft(): Promise<QuickNoteDraft | null> {
  if (!hasShell()) return null
  try {
    const kept = await callShell('quick_note.kept')
    return isDraft(kept) ? kept : null
  } catch (e) {
    console.error('Could not read the kept quick note:', e)
    return null
  }
}

/**
 * One write to the shell at a time: the keys come much faster than a write
 * goes to disk, and only the newest text matters, so the text that arrives
 * while one is written goes in the next. With `waitUntilOpen`, nothing is
 * written before open(): a page that has not yet read the kept draft must
 * not write over it.
 */
export function createDraftKeeper(options: { waitUntilOpen?: boolean } = {}): DraftKeeper {
  let draft: QuickNoteDraft | null = null
  let writing: Promise<void> | null = null
  let again = false
  let letGo!: () => void
  const opened = new Promise<void>((resolve) => (letGo = resolve))
  if (!options.waitUntilOpen) letGo()

  async function writeAll(): Promise<void> {
    await opened
    while (again) {
      again = false
      const snapshot = draft
      try {
        if (snapshot) await callShell('quick_note.keep', { draft: snapshot })
        else await callShell('quick_note.forget')
      } catch (e) {
        // The text stays on screen; the next change tries again.
        console.error('Could not keep the quick note:', e)
      }
    }
    // In the same step as the last look at `again`: a change after it starts a new write.
    writing = null
  }

  function sync(): Promise<void> {
    if (!hasShell()) return Promise.resolve()
    again = true
    writing ??= writeAll()
    return writing
  }

  return {
    open: () => letGo(),
    get current() {
      return draft
    },
    update(change) {
      draft = { ...(draft ?? { text: '' }), ...change }
    },
    sync,
    forget() {
      draft = null
      return sync()
    },
  }
}
