import { describe, expect, it } from 'vitest'
import { formatDeletedAt } from './deletedAt'
import { directNoteCount, movesToRoot, notebookDeletionMessage, sidebarLists, type SidebarNote } from './sidebarLists'
import { connectionBanner, updateBanner, type UpdateState } from './bannerStates'
import { syncLabel } from './syncLabel'
import { avatarInitial, userLabel } from './userArea'

let minute = 0
const entry = (id: string, fields: Partial<SidebarNote> = {}): SidebarNote => ({
  id,
  title: id,
  type: 'note',
  parent_id: null,
  is_pinned: false,
  is_default: false,
  updated_at: new Date(Date.UTC(2026, 0, 1, 0, ++minute)).toISOString(),
  ...fields,
})
const folder = (id: string, fields: Partial<SidebarNote> = {}) => entry(id, { type: 'folder', ...fields })
const ids = (list: { id: string }[]) => list.map((n) => n.id)

describe('sidebar lists', () => {
  const list = [
    folder('work', { title: 'Work' }),
    entry('loose'),
    entry('pinned-root', { is_pinned: true }),
    folder('inbox', { title: 'Zzz', is_default: true }),
    entry('in-work', { parent_id: 'work' }),
    entry('pinned-in-work', { parent_id: 'work', is_pinned: true }),
    folder('archive', { title: 'archive', parent_id: 'work' }),
    folder('self', { title: 'Ärger', parent_id: 'self' }),
    entry('in-archive', { parent_id: 'archive' }),
    entry('orphan', { parent_id: 'gone' }),
    folder('untitled', { title: '' }),
  ]
  const lists = sidebarLists(list)

  it('lists every notebook flat, the Inbox first, the others by title, locale-aware', () => {
    expect(ids(lists.notebooks)).toEqual(['inbox', 'untitled', 'archive', 'self', 'work'])
  })

  it('shows a pinned root note only under Pinned, a pinned note in a notebook also among its children', () => {
    expect(ids(lists.pinned)).toEqual(['pinned-root', 'pinned-in-work'])
    expect(ids(lists.rootNotes)).toEqual(['loose'])
    expect(ids(lists.children.get('work')!)).toEqual(['in-work', 'pinned-in-work'])
  })

  it('never lists a notebook as a child, and shows a note of a missing notebook nowhere in the tree', () => {
    expect([...lists.children.values()].flat().every((n) => n.type === 'note')).toBe(true)
    expect(lists.children.get('self')).toBeUndefined()
    // The tree shows children under listed notebooks only.
    expect(ids(lists.rootNotes)).not.toContain('orphan')
    expect(ids(lists.notebooks)).not.toContain('gone')
  })

  it('keeps the five latest notes as recent, newest first, and ranks unreadable times last', () => {
    const many = [entry('bad', { updated_at: 'not a time' }), ...Array.from({ length: 7 }, (_, i) => entry(`n${i}`)), folder('newest-folder')]
    expect(ids(sidebarLists(many).recent)).toEqual(['n6', 'n5', 'n4', 'n3', 'n2'])
    expect(ids(sidebarLists([entry('bad', { updated_at: '' }), entry('ok')]).recent)).toEqual(['ok', 'bad'])
  })
})

describe('notebook deletion', () => {
  const list = [folder('f'), entry('a', { parent_id: 'f' }), entry('b', { parent_id: 'f' }), folder('sub', { parent_id: 'f' }), entry('deep', { parent_id: 'sub' })]

  it('counts only the notebook’s own notes', () => {
    expect(directNoteCount(list, 'f')).toBe(2)
    expect(directNoteCount(list, 'sub')).toBe(1)
  })

  it.each([
    ['Projects', 2, 'Delete "Projects" and its 2 note(s)?'],
    ['Projects', 0, 'Delete "Projects"?'],
    ['', 1, 'Delete "notebook" and its 1 note(s)?'],
  ])('asks about %j with %i notes', (title, count, message) => {
    expect(notebookDeletionMessage(title, count)).toBe(message)
  })
})

describe('dropping on "Pages"', () => {
  const list = [folder('f'), entry('inside', { parent_id: 'f' }), entry('top')]
  it.each([
    ['a note in a notebook moves to the top level', 'inside', true],
    ['a top-level note stays', 'top', false],
    ['a note no longer listed is not sent', 'gone', false],
  ])('%s', (_name, id, moves) => {
    expect(movesToRoot(list, id)).toBe(moves)
  })
})

describe('sync label', () => {
  const done = 1_000_000
  it.each([
    [true, done, 0, 'Syncing...'],
    [false, null, 0, 'Sync now'],
    [false, done, 59_400, 'Last synced 59s ago'],
    [false, done, 59_600, 'Last synced 1m ago'],
    [false, done, 125_000, 'Last synced 2m ago'],
    [false, done, -5_000, 'Last synced 0s ago'],
  ] as const)('syncing %s, last %s, %i ms later: %s', (syncing, last, later, label) => {
    expect(syncLabel(syncing, last, done + later)).toBe(label)
  })
})

describe('banners', () => {
  it.each([
    [{ reconnected: true, offline: true, reconnecting: false }, 'reconnected'],
    [{ reconnected: false, offline: true, reconnecting: true }, 'reconnecting'],
    [{ reconnected: false, offline: true, reconnecting: false }, 'offline'],
    [{ reconnected: false, offline: false, reconnecting: false }, null],
  ])('connection %j shows %s', (state, shown) => {
    expect(connectionBanner(state)).toBe(shown)
  })

  const offered: UpdateState = {
    updateAvailable: true,
    dismissed: false,
    installing: false,
    downloaded: false,
    downloading: false,
    downloadProgress: 0,
    latestVersion: '0.2.0',
  }
  it.each([
    [{}, { kind: 'offer', version: '0.2.0' }],
    [{ dismissed: true, installing: true }, null],
    [{ updateAvailable: false }, null],
    [{ downloading: true, downloadProgress: 33 }, { kind: 'downloading', percent: 33 }],
    [{ downloading: true, downloaded: true }, { kind: 'downloaded' }],
    [{ installing: true, downloaded: true }, { kind: 'installing' }],
  ])('update state %j shows %j', (change, shown) => {
    expect(updateBanner({ ...offered, ...change })).toEqual(shown)
  })
})

describe('user area', () => {
  it.each([
    [{ display_name: 'nora', email: 'n@x.test' }, 'N', 'nora'],
    [{ display_name: null, email: 'ann@x.test' }, 'A', 'ann@x.test'],
    [{ display_name: '', email: '' }, 'U', 'User'],
    [null, 'U', 'User'],
    [{ display_name: '😀 Joy', email: '' }, '😀', '😀 Joy'],
  ])('%j shows %s and %s', (user, initial, label) => {
    expect(avatarInitial(user)).toBe(initial)
    expect(userLabel(user)).toBe(label)
  })
})

describe('trash times', () => {
  it.each([
    [new Date(2026, 2, 5, 21, 7), 'Mar 5, 2026, 09:07 PM'],
    [new Date(2026, 11, 31, 0, 30), 'Dec 31, 2026, 12:30 AM'],
    [new Date(2026, 0, 1, 12, 0), 'Jan 1, 2026, 12:00 PM'],
  ])('%s is written %s', (at, text) => {
    expect(formatDeletedAt(at.toISOString())).toBe(text)
  })

  it('writes nothing for a missing or unreadable time', () => {
    expect(formatDeletedAt(null)).toBe('')
    expect(formatDeletedAt('yesterday')).toBe('')
  })
})
