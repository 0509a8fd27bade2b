// The synchronous key-value storage under the data layer's caches and queue.
//
// Normally an in-memory mirror of an IndexedDB database: the stores read the
// mirror synchronously, and every change is written through to the database
// in the order it was made. The mirror is filled once, before the stores are
// first used; the bulky per-note copies that hold nothing unsent are filled
// in afterwards, in the background, so a large account does not wait for
// them to show its list.
//
// When the database cannot be used, local storage serves instead, as JSON
// text, with its small quota: a write it refuses answers false, and the
// callers give up caches to keep unsent changes.
import { isPiecedList, type EntryOp, type EntryStoreName, type IdbEntries } from './idbEntries'

export interface DataStorage {
  /** The stored value, or undefined. Callers copy what they keep and never change it. */
  get(key: string): unknown
  /**
   * False when the write was refused. `durable`: an unsent change, written
   * to disk before anything queued after it and never given up for room.
   * The value must not be changed afterwards.
   */
  set(key: string, value: unknown, durable?: boolean): boolean
  remove(key: string): void
  /** Gives `from`'s value to `to` (none is read when it is not in memory yet); false when refused. */
  move(from: string, to: string): boolean
  keys(): string[]
  /**
   * Resolves when the value at `key` is whole: a long list read at start
   * without its items' texts has them back (in the stored value too).
   * `now`: needed now, rather than once the page's first drawing is done.
   */
  whole?(key: string, now?: boolean): Promise<void>
}

// ----- local storage, as it was before the database

/** Local storage as a DataStorage: JSON text, except the keys that hold plain text. */
export function localStorageData(backing: () => Storage | null, isPlainText: (key: string) => boolean): DataStorage {
  // A value read again while its text is unchanged is not parsed again.
  const parsed = new Map<string, { text: string; value: unknown }>()
  const storage = () => {
    try {
      return backing()
    } catch {
      return null
    }
  }
  const getText = (key: string): string | null => {
    try {
      return storage()?.getItem(key) ?? null
    } catch {
      return null
    }
  }
  const setText = (key: string, text: string): boolean => {
    try {
      const s = storage()
      if (!s) return false
      s.setItem(key, text)
      return true
    } catch {
      return false
    }
  }
  const remove = (key: string) => {
    parsed.delete(key)
    try {
      storage()?.removeItem(key)
    } catch {
      // nothing to do
    }
  }
  return {
    get(key) {
      const text = getText(key)
      if (text === null) return undefined
      if (isPlainText(key)) return text
      const known = parsed.get(key)
      if (known?.text === text) return known.value
      try {
        const value = JSON.parse(text) as unknown
        parsed.set(key, { text, value })
        return value
      } catch {
        return undefined
      }
    },
    set(key, value) {
      let text: string
      try {
        text = isPlainText(key) ? String(value) : JSON.stringify(value)
      } catch {
        return false
      }
      return text !== undefined && setText(key, text)
    },
    remove,
    move(from, to) {
      const text = getText(from)
      if (text === null) return true
      if (!setText(to, text)) return false
      remove(from)
      return true
    },
    keys() {
      try {
        const s = storage()
        if (!s) return []
        const out: string[] = []
        for (let i = 0; i < s.length; i++) {
          const key = s.key(i)
          if (key !== null) out.push(key)
        }
        return out
      } catch {
        return []
      }
    },
  }
}

// ----- the mirror over IndexedDB

export interface MirrorOptions {
  /** The object store a key lives in. */
  storeOf(key: string): EntryStoreName
  /**
   * Keys that may be given up when the disk is full, one list per stage,
   * cheapest loss first. Keys written durable in this page are never given up.
   */
  expendable(storage: DataStorage): string[][]
  /**
   * A list written in place of one read without its items' texts, given the
   * texts of the items that list held now that they are in: the texts the
   * new list still lacks put back, or the list itself when none is.
   */
  refill?(list: readonly unknown[], read: readonly unknown[]): unknown[]
}

/** A list read at start without its items' texts, until they are in. */
interface PartList {
  /** The key that holds it now (a move takes it along). */
  key: string
  /** The key it was read from, which the database holds it under, whole. */
  readFrom: string
  /** The list as read; `fill` puts the texts in. */
  read: unknown[]
  fill: () => Promise<void>
  /** Keys whose writes wait for the texts: the list's, and where it moved from. */
  held: Set<string>
  whole: Promise<void>
  settle: () => void
}

let drawn = () => undefined as void
/** Resolves once the page has drawn what it shows first (see `firstDrawingDone`). */
const firstDrawing = new Promise<void>((resolve) => (drawn = resolve))

/**
 * Tells the storage that the page has painted what it shows first: work
 * the first drawing could do without (the texts of a long list) may start.
 */
export function firstDrawingDone(): void {
  drawn()
}

/** Waits this long at most for the first drawing: a hidden window may draw nothing for a while. */
const FIRST_DRAWING_WAIT_MS = 3000

export interface MirroredData extends DataStorage {
  /** Resolves when every write made so far has been settled by the database. */
  flushed(): Promise<void>
  /** Reads the values not in memory yet, in the background; resolves when all are. */
  readRest(): Promise<void>
  /** Takes values the database already holds (written by the caller itself). */
  adopt(values: ReadonlyMap<string, unknown>): void
}

const LOAD_BATCH = 250

const isLongList = (op: EntryOp) => 'value' in op && isPiecedList(op.value)

/**
 * The batch with only the last write of each key, in the order of those
 * last writes. Moves stay where they are: they read the value they move
 * when they run.
 */
function lastPerKey(ops: readonly EntryOp[]): EntryOp[] {
  const lastAt = new Map<string, number>()
  ops.forEach((op, i) => {
    if (!('from' in op)) lastAt.set(op.key, i)
  })
  return ops.filter((op, i) => 'from' in op || lastAt.get(op.key) === i)
}

const isQuotaError = (e: unknown) =>
  typeof e === 'object' && e !== null && (e as { name?: unknown }).name === 'QuotaExceededError'

/**
 * The mirror of a database whose `loaded` values are in memory already and
 * whose `unloaded` keys are read in the background.
 */
export function mirroredData(
  idb: IdbEntries,
  loaded: ReadonlyMap<string, unknown>,
  unloaded: Iterable<string>,
  options: MirrorOptions,
  /** Lists in `loaded` read without their items' texts, and what puts them in. */
  partLists: ReadonlyMap<string, () => Promise<void>> = new Map(),
): MirroredData {
  const values = new Map(loaded)
  const later = new Set(unloaded)
  /** Written durable by this page: never given up for room. */
  const kept = new Set<string>()
  let batch: EntryOp[] = []
  let batchDurable = false
  let scheduled = false
  const inFlight = new Set<Promise<void>>()
  let warnedFull = false
  let reading: Promise<void> | null = null
  const parts: PartList[] = []
  for (const [key, fill] of partLists) {
    let settle = () => undefined as void
    const whole = new Promise<void>((resolve) => (settle = resolve))
    parts.push({ key, readFrom: key, read: values.get(key) as unknown[], fill, held: new Set([key]), whole, settle })
  }
  let filling: Promise<void> | null = null
  let urgent = () => undefined as void
  /** Resolves when a reader needs a whole list now. */
  const needed = new Promise<void>((resolve) => (urgent = resolve))

  /**
   * Puts the texts in, once: after the page's first drawing (which does not
   * wait for them), or at once when a reader needs them.
   */
  function fillParts(): Promise<void> {
    return (filling ??= (async () => {
      await Promise.race([firstDrawing, needed, new Promise((resolve) => setTimeout(resolve, FIRST_DRAWING_WAIT_MS))])
      for (const part of [...parts]) {
        try {
          await part.fill()
        } catch {
          await readWholeAgain(part)
        }
        settlePart(part)
      }
    })())
  }

  /**
   * The texts did not come: the list is read again whole, its writes still
   * held (the database holds it as it was), and its texts taken from there.
   * Should that fail too, the list is given up in memory rather than kept
   * without its texts, which a later write would store.
   */
  async function readWholeAgain(part: PartList): Promise<void> {
    try {
      const again = (await idb.readSome(options.storeOf(part.readFrom), [part.readFrom])).get(part.readFrom)
      if (Array.isArray(again) && again.length === part.read.length) {
        again.forEach((item, i) => (part.read[i] = item))
        return
      }
    } catch {
      // given up below
    }
    console.warn('Reading the texts of a cached list from the local database failed; the list is read from the server again.')
    for (const key of part.held) if (values.get(key) === part.read) values.delete(key)
    // Nothing held is written: the database keeps the list as it was.
    part.held.clear()
  }

  /**
   * The texts are in: what was written in the list's place meanwhile gets
   * the texts it lacks, and the writes held for it go out as the mirror
   * holds those keys now.
   */
  function settlePart(part: PartList): void {
    parts.splice(parts.indexOf(part), 1)
    for (const key of part.held) {
      if (!values.has(key)) {
        if (!later.has(key)) queue({ store: options.storeOf(key), key, remove: true }, false)
        continue
      }
      const value = values.get(key)
      if (value === part.read && key === part.readFrom) continue
      const refilled = Array.isArray(value) && options.refill ? options.refill(value, part.read) : value
      values.set(key, refilled)
      queue({ store: options.storeOf(key), key, value: refilled }, false)
    }
    part.settle()
  }

  const partHolding = (key: string) => parts.find((p) => p.held.has(key) || p.key === key)

  function queue(op: EntryOp, durable: boolean): void {
    // A list whose texts are not in yet is not written: what it holds now
    // lacks them. It goes out, whole, once they are in.
    const part = partHolding(op.key)
    if (part) {
      part.held.add(op.key)
      return
    }
    batch.push(op)
    batchDurable ||= durable
    // An unsent change goes to the database now, together with everything
    // before it; caches changed within one task go out as one batch.
    if (durable) flush()
    else if (!scheduled) {
      scheduled = true
      queueMicrotask(flush)
    }
  }

  function flush(): void {
    scheduled = false
    if (batch.length === 0) return
    const ops = lastPerKey(batch)
    const durable = batchDurable
    batch = []
    batchDurable = false
    // A long list is written piece by piece, over many tasks: an unsent
    // change must not wait in its transaction for it, or a page that ends
    // meanwhile loses both. The keys of the two batches are distinct.
    const small = ops.filter((op) => !isLongList(op))
    const long = ops.filter(isLongList)
    if (small.length > 0) track(send(small, durable, 0))
    if (long.length > 0) track(send(long, false, 0))
  }

  function track(write: Promise<void>): void {
    inFlight.add(write)
    void write.finally(() => inFlight.delete(write))
  }

  function send(ops: EntryOp[], durable: boolean, stage: number): Promise<void> {
    let write: Promise<void>
    try {
      write = idb.write(ops, durable)
    } catch (e) {
      write = Promise.reject(e)
    }
    return write.catch((e: unknown) => retry(ops, durable, stage, e))
  }

  /**
   * A refused batch: when the disk is full, give up caches stage by stage
   * and write the batch's keys again as the mirror holds them now (the
   * newest state, whatever was written meanwhile).
   */
  function retry(ops: EntryOp[], durable: boolean, stage: number, error: unknown): Promise<void> {
    const stages = isQuotaError(error) ? options.expendable(storage) : []
    if (stage >= stages.length) {
      if (!warnedFull) {
        warnedFull = true
        console.warn('The local database refused a write; the change is kept in this page only:', error)
      }
      return Promise.resolve()
    }
    for (const key of stages[stage]) if (!kept.has(key)) drop(key)
    flush()
    return send(currentState(ops), durable, stage + 1)
  }

  function currentState(ops: readonly EntryOp[]): EntryOp[] {
    const out: EntryOp[] = []
    for (const op of ops) {
      if ('from' in op) {
        if (later.has(op.key)) out.push(op)
        continue
      }
      if (values.has(op.key)) out.push({ store: op.store, key: op.key, value: values.get(op.key) })
      else if (!later.has(op.key)) out.push({ store: op.store, key: op.key, remove: true })
    }
    return out
  }

  function drop(key: string): void {
    if (!values.has(key) && !later.has(key)) return
    values.delete(key)
    later.delete(key)
    kept.delete(key)
    queue({ store: options.storeOf(key), key, remove: true }, false)
  }

  async function loadRest(): Promise<void> {
    while (later.size > 0) {
      const keys = [...later].slice(0, LOAD_BATCH)
      const byStore = new Map<EntryStoreName, string[]>()
      for (const key of keys) byStore.set(options.storeOf(key), [...(byStore.get(options.storeOf(key)) ?? []), key])
      for (const [store, wanted] of byStore) {
        let found: Map<string, unknown>
        try {
          found = await idb.readSome(store, wanted)
        } catch (e) {
          console.warn('Reading cached notes from the local database failed:', e)
          later.clear()
          return
        }
        // A key written or removed meanwhile is no longer waiting for its value.
        for (const key of wanted) {
          if (!later.has(key)) continue
          later.delete(key)
          if (found.has(key)) values.set(key, found.get(key))
        }
      }
      // Lets the page handle input between batches.
      await new Promise((resolve) => setTimeout(resolve, 0))
    }
  }

  const storage: MirroredData = {
    get: (key) => values.get(key),
    set(key, value, durable = false) {
      values.set(key, value)
      later.delete(key)
      if (durable) kept.add(key)
      else kept.delete(key)
      queue({ store: options.storeOf(key), key, value }, durable)
      return true
    },
    remove: drop,
    move(from, to) {
      if (values.has(from)) {
        const value = values.get(from)
        const part = parts.find((p) => p.key === from)
        if (part) {
          part.key = to
          part.held.add(to)
        }
        storage.set(to, value, kept.has(from))
        drop(from)
      } else if (later.has(from)) {
        later.delete(from)
        values.delete(to)
        later.add(to)
        queue({ store: options.storeOf(to), key: to, from }, true)
      }
      return true
    },
    keys: () => [...values.keys(), ...later],
    async flushed() {
      if (parts.length > 0) {
        urgent()
        await fillParts()
      }
      flush()
      while (inFlight.size > 0) await Promise.allSettled([...inFlight])
    },
    readRest: () =>
      (reading ??= (async () => {
        if (parts.length > 0) await fillParts()
        await loadRest()
      })()),
    whole(key, now = true) {
      const part = parts.find((p) => p.key === key)
      if (!part) return Promise.resolve()
      if (now) urgent()
      void fillParts()
      return part.whole
    },
    adopt(adopted) {
      for (const [key, value] of adopted) {
        values.set(key, value)
        later.delete(key)
      }
    },
  }
  return storage
}

// ----- the page's storage

let active: DataStorage | null = null

/** The storage the data layer uses now. */
export function dataStorage(fallback: () => DataStorage): DataStorage {
  return (active ??= fallback())
}

/** Makes `storage` the page's (start-up, and tests). */
export function useDataStorage(storage: DataStorage | null): void {
  active = storage
}
