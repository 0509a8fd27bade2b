// Local storage that belongs to one account. The caches and the offline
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

const ACCOUNT_KEYS = new Set([NOTES_CACHE_KEY, TAGS_CACHE_KEY, OFFLINE_QUEUE_KEY, REFUSED_CHANGES_KEY])
const ACCOUNT_PREFIXES = [NOTE_CACHE_PREFIX, SERVER_ID_PREFIX, UNCONFIRMED_CREATE_PREFIX]
const ASIDE_PREFIX = 'quorin_account:'

export function isAccountKey(key: string): boolean {
  return ACCOUNT_KEYS.has(key) || ACCOUNT_PREFIXES.some((prefix) => key.startsWith(prefix))
}

/**
 * The prefix of an account's set-aside keys. Data found under the plain keys
 * with no owner, that cannot be shown to belong to the account signing in,
 * goes under "?", which no encoded account id can be.
 */
function asidePrefix(account: string | null): string {
  return `${ASIDE_PREFIX}${account === null ? '?' : encodeURIComponent(account)}:`
}

// Every access is guarded: storage may be missing, refuse or be full.
function backing(): Storage | null {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

function getItem(key: string): string | null {
  try {
    return backing()?.getItem(key) ?? null
  } catch {
    return null
  }
}

function setItem(key: string, value: string): boolean {
  try {
    const storage = backing()
    if (!storage) return false
    storage.setItem(key, value)
    return true
  } catch {
    return false
  }
}

function removeItem(key: string): void {
  try {
    backing()?.removeItem(key)
  } catch {
    // nothing to do
  }
}

function allKeys(): string[] {
  try {
    const storage = backing()
    if (!storage) return []
    const keys: string[] = []
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i)
      if (key !== null) keys.push(key)
    }
    return keys
  } catch {
    return []
  }
}

export interface AccountStorage {
  readonly account: string
  get(key: string): string | null
  /** False when the write failed (storage full or unavailable). */
  set(key: string, value: string): boolean
  remove(key: string): void
  /** The account's keys that begin with `prefix`, as plain keys. */
  keys(prefix: string): string[]
}

export function accountStorage(account: string): AccountStorage {
  const owns = () => getItem(CACHE_OWNER_KEY) === account
  const at = (key: string) => (owns() ? key : asidePrefix(account) + key)
  return {
    account,
    get: (key) => getItem(at(key)),
    set: (key, value) => setItem(at(key), value),
    remove: (key) => removeItem(at(key)),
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
    const value = getItem(key)
    if (value === null) continue
    if (!setItem(prefix + key, value)) return false
    removeItem(key)
  }
  return true
}

/** Moves the account's set-aside entries back to the plain keys it now owns. */
function restore(account: string): void {
  const prefix = asidePrefix(account)
  for (const asideKey of allKeys().filter((k) => k.startsWith(prefix))) {
    const key = asideKey.slice(prefix.length)
    const value = getItem(asideKey)
    // A plain entry already there is newer; the set-aside one stays put.
    if (value === null || getItem(key) !== null) continue
    if (!setItem(key, value)) return
    removeItem(asideKey)
  }
}

/**
 * Data with no owner was written before owners were recorded. It is the
 * account's only when its cached notes say so: at least one note of the
 * server, all of them the account's.
 */
function provablyOwnedBy(account: string): boolean {
  if (allKeys().some((k) => k.startsWith(asidePrefix(account)))) return false
  let cached: unknown
  try {
    cached = JSON.parse(getItem(NOTES_CACHE_KEY) ?? 'null')
  } catch {
    return false
  }
  if (!Array.isArray(cached)) return false
  const owners = cached
    .map((n) => (typeof n === 'object' && n !== null ? (n as { user_id?: unknown }).user_id : undefined))
    .filter((id) => id !== null && id !== undefined)
  return owners.length > 0 && owners.every((id) => id === account)
}

/**
 * Makes the plain keys the account's: the previous owner's entries go aside,
 * the account's own come back. When storage refuses a move, the account
 * works from its set-aside keys instead, and nobody else's data is touched.
 */
export function claimAccount(account: string): void {
  const owner = getItem(CACHE_OWNER_KEY)
  if (owner !== account) {
    const hasPlainData = allKeys().some(isAccountKey)
    if (hasPlainData && (owner !== null || !provablyOwnedBy(account))) {
      if (!moveAside(owner)) return
    }
    if (!setItem(CACHE_OWNER_KEY, account)) return
  }
  restore(account)
}
