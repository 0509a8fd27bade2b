// The note list on screen and the account's cached copy of it, changed only
// through here: what every part of the store adds, replaces or removes is
// noted while a list request is out, so that its late reply does not drop
// notes added meanwhile or bring back removed ones.
import { toRaw } from 'vue'
import type { AccountData } from './accountData'
import type { Bound } from './accountFollower'
import { withReadContents } from './listContents'
import { isTempId, type Note, type OfflineMutation } from './noteRecords'
import type { FollowedAccount, NotesState } from './notesState'
import { withCreatedNote } from './replay'

/** The list the store starts from: the cached list, made whole again where a page closed mid-replay. */
function shownList(data: AccountData): Note[] {
  let list = data.loadList()
  for (const note of [...list]) {
    const serverId = isTempId(note.id) ? data.serverIdOf(note.id) : null
    if (!serverId) continue
    const copy = data.loadNote(serverId)
    list = copy ? withCreatedNote(list, note.id, copy) : list.filter((n) => n.id !== note.id)
  }
  const listed = new Set(list.map((n) => n.id))
  for (const { noteId } of data.loadQueue()) {
    if (listed.has(noteId)) continue
    const copy = data.loadNote(noteId)
    if (copy) list.push(copy)
  }
  return list
}

export function shownNoteList(state: NotesState, account: FollowedAccount) {
  const { notes, listTextsIn } = state
  const { bind, isCurrent } = account

  /**
   * The notes of a list answer still arriving that are on screen already
   * (a first start shows the list as it comes); null when none are.
   */
  let partList: Set<Note> | null = null

  const resolveId = (b: Bound, id: string) => (b.data ? b.data.resolveId(id) : id)
  // Bulk work goes through the raw list: through the reactive one, every
  // element read is a proxy trap, and the copies stored hold proxies.
  const rawNotes = (): Note[] => toRaw(notes.value)
  const listEntry = (id: string) => rawNotes().find((n) => n.id === id) ?? null
  const queueOf = (b: Bound): OfflineMutation[] => (b.data ? b.data.loadQueue() : [])
  /** The account's list: the one on screen when current, else the stored one. */
  const listOf = (b: Bound): readonly Note[] => (isCurrent(b) ? rawNotes() : (b.data?.loadList() ?? []))

  let listRequestsOut = 0
  let listSeq = 0
  const addedAt = new Map<string, number>()
  const removedAt = new Map<string, number>()
  /** Notes saved while a list request is out that the list did not hold yet: a reply may bring an older copy. */
  const savedMeanwhile = new Map<string, Note>()
  function listAdded(id: string): void {
    if (listRequestsOut > 0) addedAt.set(id, ++listSeq)
  }
  function listRemoved(id: string): void {
    if (listRequestsOut > 0) removedAt.set(id, ++listSeq)
  }
  const since = (marks: Map<string, number>, start: number) =>
    new Set([...marks].filter(([, seq]) => seq > start).map(([id]) => id))

  /** A list request goes out; gives the mark that the changes made while it is out are counted from. */
  function requestOut(): number {
    listRequestsOut += 1
    return listSeq
  }
  function requestEnded(): void {
    listRequestsOut -= 1
    if (listRequestsOut === 0) {
      addedAt.clear()
      removedAt.clear()
      savedMeanwhile.clear()
    }
  }

  function appendToList(note: Note): void {
    notes.value = [...rawNotes().filter((n) => n.id !== note.id), note]
    listAdded(note.id)
  }
  function replaceInList(note: Note): void {
    if (listRequestsOut > 0 && !rawNotes().some((n) => n.id === note.id)) savedMeanwhile.set(note.id, note)
    notes.value = rawNotes().map((n) => (n.id === note.id ? note : n))
  }
  /** `note`, or the copy saved meanwhile when that is newer. */
  function newestOf(note: Note): Note {
    const saved = savedMeanwhile.get(note.id)
    return saved && saved.version > note.version ? saved : note
  }
  /** The notes of a list reply, each the copy saved meanwhile where that is newer. */
  function newestIn(reply: Note[]): Note[] {
    return savedMeanwhile.size > 0 ? reply.map(newestOf) : reply
  }
  function removeFromList(keep: (n: Note) => boolean): void {
    const removed = rawNotes().filter((n) => !keep(n))
    notes.value = rawNotes().filter(keep)
    for (const n of removed) listRemoved(n.id)
  }

  /**
   * Writes the list on screen to the account's cache; not while part of a
   * list answer is shown, which would cache it without the rest (a note
   * changed meanwhile has its own copy and queue entry, and the whole list
   * is written once the answer is in).
   */
  function saveShownList(data: AccountData | null | undefined): void {
    if (partList === null) data?.saveList(rawNotes())
  }

  /** Applies a change to the account's list: on screen when current, else in its storage. */
  function changeList(b: Bound, change: (list: Note[]) => Note[]): void {
    if (isCurrent(b)) {
      notes.value = change(rawNotes())
      saveShownList(b.data)
    } else {
      b.data?.updateList(change)
    }
  }

  /**
   * The stored list on screen. A large one comes before its notes' texts
   * are read; they go into the very notes on screen as they are read, not
   * into a new list of ten thousand notes that every list drawn from it
   * would be worked out again for. Readers of the texts follow `listTextsIn`.
   */
  function showStored(data: AccountData): void {
    notes.value = shownList(data)
    void data.listWhole(false).then(() => {
      if (bind().data !== data) return
      // Notes on screen that are not the stored ones (taken from elsewhere meanwhile) get theirs here.
      const filled = withReadContents(rawNotes(), data.loadList())
      if (filled !== rawNotes()) notes.value = filled
      listTextsIn.value += 1
    })
  }

  return {
    resolveId,
    rawNotes,
    listEntry,
    queueOf,
    listOf,
    listAdded,
    listRemoved,
    addedSince: (start: number) => since(addedAt, start),
    removedSince: (start: number) => since(removedAt, start),
    requestOut,
    requestEnded,
    appendToList,
    replaceInList,
    newestOf,
    newestIn,
    removeFromList,
    saveShownList,
    changeList,
    showStored,
    /** Part of a list answer is on screen from here (`shown`), until `partEnded`. */
    partShown(shown: Set<Note>): void {
      partList = shown
    },
    partEnded(shown: Set<Note>): void {
      if (partList === shown) partList = null
    },
    /** The account changed: nothing of an answer for the last one is on screen. */
    reset(): void {
      partList = null
    },
  }
}

export type ShownNoteList = ReturnType<typeof shownNoteList>
