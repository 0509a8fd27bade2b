// Storage that belongs to one account. The caches and the offline
// queue keep their plain keys (`quorin_cached_notes`, ...) for the account
// that is signed in; when another account signs in, the previous account's
// entries are moved aside under a prefix of their own and the new account's
// own entries, if it left any earlier, are moved back. So an account never
// reads or replays another's data, and gets its unsent changes back when it
// signs in again.
//
// `quorin_cache_owner` names the account whose data the plain keys hold.
// Every read and write goes to the plain key when that owner is the given
// account and to the account's set-aside key otherwise, so a late write of
// an account that has signed out lands with that account's data.
//
// An account is a user on a server (`accountKey`). Data written while
// accounts were named by the user id alone belongs to the first account of
// that user that signs in afterwards: the stored sign-in, on the server it
// was made on, is the first at the next start.
import { accountUser } from '@/core/client/sessionAccount'
import { dataStorage, localStorageData, type DataStorage } from './dataStorage'
import { parseQueue } from './offlineQueue'

export const NOTES_CACHE_KEY = 'quorin_cached_notes'
export const NOTE_CACHE_PREFIX = 'quorin_cached_note_'
export const TAGS_CACHE_KEY = 'quorin_cached_tags'
export const OFFLINE_QUEUE_KEY = 'quorin_offline_mutations'
/** One a note made offline, followed by its temporary id: the id the server gave it. */
export const SERVER_ID_PREFIX = 'quorin_server_id_'
/** One a create whose answer was lost, followed by the temporary id: what was sent. */
export const UNCONFIRMED_CREATE_PREFIX = 'quorin_unconfirmed_create_'
/** Queued changes the server refused for good, kept with their data. */
export const REFUSED_CHANGES_KEY = 'quorin_refused_changes'
export const CACHE_OWNER_KEY = 'quorin_cache_owner'
/** One a note whose text is being typed, followed by its id: the text not yet saved or queued. */
export const NOTE_DRAFT_PREFIX = 'quorin_note_draft_'
/** The note that keeps the other side of a conflict on a note (see conflictCopies.ts). */
export const CONFLICT_COPY_PREFIX = 'quorin_conflict_copy_'

const ACCOUNT_KEYS = new Set([NOTES_CACHE_KEY, TAGS_CACHE_KEY, OFFLINE_QUEUE_KEY, REFUSED_CHANGES_KEY])
const ACCOUNT_PREFIXES = [NOTE_CACHE_PREFIX, SERVER_ID_PREFIX, UNCONFIRMED_CREATE_PREFIX, NOTE_DRAFT_PREFIX, CONFLICT_COPY_PREFIX]
const ASIDE_PREFIX = 'quorin_account:'

export function isAccountKey(key: string): boolean {
  return ACCOUNT_KEYS.has(key) || ACCOUNT_PREFIXES.some((prefix) => key.startsWith(prefix))
}

/**
 * The prefix of an account's set-aside keys. Data found under the plain keys
 * with no owner, that cannot be shown to belong to the account signing in,
 * goes under "?", which no encoded account id can be.
 */
export function asidePrefix(account: string | null): string {
  return `${ASIDE_PREFIX}${account === null ? '?' : encodeURIComponent(account)}:`
}

/** The account prefix and the plain key of a stored key. */
export function splitKey(key: string): { prefix: string; base: string } {
  if (!key.startsWith(ASIDE_PREFIX)) return { prefix: '', base: key }
  const end = key.indexOf(':', ASIDE_PREFIX.length)
  return end < 0 ? { prefix: '', base: key } : { prefix: key.slice(0, end + 1), base: key.slice(end + 1) }
}

/** Every key the data layer keeps: the accounts' keys, set aside or not, and the owner. */
export function isDataKey(key: string): boolean {
  return key === CACHE_OWNER_KEY || key.startsWith(ASIDE_PREFIX) || isAccountKey(key)
}

/** The per-note copies: many and bulky, read after the rest at start-up. */
export function isNoteCopyKey(key: string): boolean {
  return splitKey(key).base.startsWith(NOTE_CACHE_PREFIX)
}

/** Keys stored as plain text in local storage rather than as JSON. */
export function isPlainTextKey(key: string): boolean {
  return key === CACHE_OWNER_KEY || splitKey(key).base.startsWith(SERVER_ID_PREFIX)
}

/** The local storage in use when the database cannot be. */
export function localStorageBacking(): DataStorage {
  return localStorageData(() => globalThis.localStorage ?? null, isPlainTextKey)
}

/** The storage the data layer uses now: the database's mirror once opened, else local storage. */
export const activeStorage = (): DataStorage => dataStorage(localStorageBacking)
const store = activeStorage
const getItem = (key: string): unknown => store().get(key)
const setItem = (key: string, value: unknown, durable = false): boolean => store().set(key, value, durable)
const removeItem = (key: string): void => store().remove(key)
const allKeys = (): string[] => store().keys()

/** The note ids queued in the key space beginning with `prefix` (plain keys: ''). */
export function queuedIds(storage: DataStorage, prefix: string): Set<string> {
  return new Set(parseQueue(storage.get(prefix + OFFLINE_QUEUE_KEY)).map((e) => e.noteId))
}

/**
 * What a full disk may take, cheapest loss first: copies of notes with
 * nothing queued (the server has them), then the note lists. The queue, the
 * copies it needs and their bookkeeping are never given up.
 */
export function expendableKeys(storage: DataStorage): string[][] {
  const copies: string[] = []
  const lists: string[] = []
  const queued = new Map<string, Set<string>>()
  for (const key of storage.keys()) {
    const { prefix, base } = splitKey(key)
    if (base === NOTES_CACHE_KEY) lists.push(key)
    if (!base.startsWith(NOTE_CACHE_PREFIX)) continue
    let ids = queued.get(prefix)
    if (!ids) queued.set(prefix, (ids = queuedIds(storage, prefix)))
    if (!ids.has(base.slice(NOTE_CACHE_PREFIX.length))) copies.push(key)
  }
  return [copies, lists]
}

export interface AccountStorage {
  readonly account: string
  /** The stored value, or undefined. */
  get(key: string): unknown
  /** False when the write failed (storage full or unavailable). `durable`: an unsent change. */
  set(key: string, value: unknown, durable?: boolean): boolean
  remove(key: string): void
  /** The account's keys that begin with `prefix`, as plain keys. */
  keys(prefix: string): string[]
  /** Resolves when the stored value is whole (see `DataStorage.whole`). */
  whole(key: string, now?: boolean): Promise<void>
}

export function accountStorage(account: string): AccountStorage {
  const owns = () => getItem(CACHE_OWNER_KEY) === account
  const at = (key: string) => (owns() ? key : asidePrefix(account) + key)
  return {
    account,
    get: (key) => getItem(at(key)),
    set: (key, value, durable) => setItem(at(key), value, durable),
    remove: (key) => removeItem(at(key)),
    whole: (key, now) => store().whole?.(at(key), now) ?? Promise.resolve(),
    keys(prefix) {
      if (owns()) return allKeys().filter((k) => k.startsWith(prefix))
      const aside = asidePrefix(account)
      return allKeys()
        .filter((k) => k.startsWith(aside + prefix))
        .map((k) => k.slice(aside.length))
    },
  }
}

/** Moves the plain account keys under `holder`'s prefix; false when storage refused. */
function moveAside(holder: string | null): boolean {
  const prefix = asidePrefix(holder)
  for (const key of allKeys().filter(isAccountKey)) {
    if (!store().move(key, prefix + key)) return false
  }
  return true
}

/** Moves the account's set-aside entries back to the plain keys it now owns. */
function restore(account: string): void {
  const prefix = asidePrefix(account)
  const present = new Set(allKeys())
  for (const asideKey of [...present].filter((k) => k.startsWith(prefix))) {
    const key = asideKey.slice(prefix.length)
    // A plain entry already there is newer; the set-aside one stays put.
    if (present.has(key)) continue
    if (!store().move(asideKey, key)) return
  }
}

/**
 * Data with no owner was written before owners were recorded. It is the
 * account's only when its cached notes say so: at least one note of the
 * server, all of them the account's.
 */
function provablyOwnedBy(account: string): boolean {
  if (allKeys().some((k) => k.startsWith(asidePrefix(account)))) return false
  const cached = getItem(NOTES_CACHE_KEY)
  if (!Array.isArray(cached)) return false
  const user = accountUser(account) ?? account
  const owners = cached
    .map((n) => (typeof n === 'object' && n !== null ? (n as { user_id?: unknown }).user_id : undefined))
    .filter((id) => id !== null && id !== undefined)
  return owners.length > 0 && owners.every((id) => id === user)
}

/**
 * Gives the account the data its user left under the user id alone: the
 * plain keys when they are the user's, and the user's set-aside keys
 * (where the account has none of its own already: those are newer).
 */
function adoptUserData(account: string): void {
  const user = accountUser(account)
  if (user === null) return
  if (getItem(CACHE_OWNER_KEY) === user && !setItem(CACHE_OWNER_KEY, account, true)) return
  const from = asidePrefix(user)
  const to = asidePrefix(account)
  const present = new Set(allKeys())
  for (const key of [...present].filter((k) => k.startsWith(from))) {
    const target = to + key.slice(from.length)
    if (present.has(target)) continue
    if (!store().move(key, target)) return
  }
}

/**
 * Makes the plain keys the account's: the previous owner's entries go aside,
 * the account's own come back. When storage refuses a move, the account
 * works from its set-aside keys instead, and nobody else's data is touched.
 */
export function claimAccount(account: string): void {
  adoptUserData(account)
  const raw = getItem(CACHE_OWNER_KEY)
  const owner = typeof raw === 'string' ? raw : null
  if (owner !== account) {
    const hasPlainData = allKeys().some(isAccountKey)
    if (hasPlainData && (owner !== null || !provablyOwnedBy(account))) {
      if (!moveAside(owner)) return
    }
    // Which account the plain keys hold decides whose changes they are.
    if (!setItem(CACHE_OWNER_KEY, account, true)) return
  }
  restore(account)
}
