import { accountUser } from '@/core/client/sessionAccount'
import { mergePatch, type PagePatch } from './noteRules'

// A patch still waiting for its quiet second when the window hides or the
// program is asked to end is written here synchronously, before it is sent:
// the request may not finish before the process is gone, but local storage
// is written at once. The next start of the page sends what is left. Each
// entry names its account, so it is never sent into another account.
export const UNSENT_PATCHES_KEY = 'quorin_unsent_note_patches'

export interface UnsentPatch {
  account: string | null
  noteId: string
  patch: PagePatch
}

function load(storage: Storage): UnsentPatch[] {
  try {
    const list = JSON.parse(storage.getItem(UNSENT_PATCHES_KEY) ?? '[]')
    return Array.isArray(list) ? list.filter((e) => e && typeof e.noteId === 'string' && e.patch && typeof e.patch === 'object') : []
  } catch {
    return []
  }
}

function save(storage: Storage, list: UnsentPatch[]): void {
  try {
    if (list.length === 0) storage.removeItem(UNSENT_PATCHES_KEY)
    else storage.setItem(UNSENT_PATCHES_KEY, JSON.stringify(list))
  } catch (e) {
    console.warn('Could not keep an unsent change of a note:', e)
  }
}

const same = (a: UnsentPatch, account: string | null, noteId: string) => a.account === account && a.noteId === noteId

/** Keeps a patch, merged over one kept earlier for the same note; gives back the entry kept. */
export function keepUnsent(storage: Storage, account: string | null, noteId: string, patch: PagePatch): UnsentPatch {
  const list = load(storage)
  const earlier = list.find((e) => same(e, account, noteId))
  const entry: UnsentPatch = { account, noteId, patch: mergePatch(earlier?.patch ?? {}, patch) }
  save(storage, [...list.filter((e) => e !== earlier), entry])
  return entry
}

/** Drops an entry once its patch was saved or queued by the store; not when something newer was kept meanwhile. */
export function dropUnsent(storage: Storage, entry: UnsentPatch): void {
  const list = load(storage)
  const kept = list.find((e) => same(e, entry.account, entry.noteId))
  if (kept && JSON.stringify(kept.patch) === JSON.stringify(entry.patch)) save(storage, list.filter((e) => e !== kept))
}

/**
 * The kept patches of an account; other accounts' are never given out. One
 * kept while accounts were named by the user id alone is the user's first
 * account to start afterwards, as the rest of its data.
 */
export function unsentOf(storage: Storage, account: string | null): UnsentPatch[] {
  const user = account === null ? null : accountUser(account)
  return load(storage).filter((e) => e.account === account || (user !== null && e.account === user))
}

/** Sends what an earlier run kept; each entry goes once the store has saved or queued it. */
export async function sendKeptPatches(
  storage: Storage,
  account: string | null,
  updateNote: (id: string, patch: PagePatch) => Promise<unknown>,
): Promise<void> {
  await Promise.all(
    unsentOf(storage, account).map((entry) =>
      updateNote(entry.noteId, entry.patch).then(
        () => dropUnsent(storage, entry),
        () => undefined,
      ),
    ),
  )
}
