import { describe, expect, it, vi } from 'vitest'
import { accountData } from './accountData'
import { httpError, serverNote } from './testing/fakeNotesApi'
import { sessionAccount } from '@/core/client/sessionAccount'
import { activeStorage, claimAccount } from './accountStorage'
import { freshStoresEachTest, limitedStorage, onLocalStorage, storedKeys, storedList, storedQueue, storesOver } from './testing/storeSetup'

freshStoresEachTest()

const annNote = serverNote({ id: 'a1', title: "Ann's note", user_id: 'ann' })

describe('caches and the queue belong to the signed-in account', () => {
  it("another account never sees or replays them, and the first gets them back on signing in again", async () => {
    const { notes, tags, server, signedIn } = storesOver([annNote], 'ann')
    await notes.fetchNotes()
    await tags.createTag('Work')
    server.down()
    const local = await notes.createNote({ title: 'Unsent', type: 'note' })
    server.heal()

    // Signing out leaves the store with Ann until someone else signs in.
    signedIn.value = null
    expect(notes.notes.map((n) => n.title)).toEqual(["Ann's note", 'Unsent'])
    expect(storedQueue()).toEqual([{ action: 'create', noteId: local.id }])

    signedIn.value = 'bob'
    expect(notes.notes).toEqual([])
    expect(tags.tags).toEqual([])
    expect(notes.hasPendingMutation(local.id)).toBe(false)
    expect(notes.getCachedNoteData('a1')).toBeNull()
    expect(storedList()).toBeNull()
    server.calls.length = 0
    await notes.syncOfflineMutations()
    expect(server.calls).toEqual([])
    const bobs = await notes.createNote({ title: "Bob's", type: 'note' })

    signedIn.value = 'ann'
    expect(notes.notes.map((n) => n.title)).toEqual(["Ann's note", 'Unsent'])
    expect(tags.tags.map((t) => t.name)).toEqual(['Work'])
    expect(notes.hasPendingMutation(local.id)).toBe(true)
    await notes.syncOfflineMutations()
    expect(posts(server)).toEqual(["Bob's", 'Unsent'])
    expect(notes.notes.map((n) => n.id)).not.toContain(bobs.id)
  })

  it('keeps a save that fails as the sign-in ends with the account that made it', async () => {
    const { notes, server, signedIn } = storesOver([annNote], 'ann')
    await notes.fetchNote('a1')
    // The refused renewal signs Ann out while her save is on its way.
    const release = server.hold('PUT /api/notes/a1')
    server.fail('PUT /api/notes/a1', () => httpError(401))
    const saving = notes.updateNote('a1', { content: '<p>last words</p>' })
    signedIn.value = null
    release()
    expect(await saving).toMatchObject({ content: '<p>last words</p>' })
    expect(notes.notes).toEqual([])

    signedIn.value = 'bob'
    expect(notes.hasPendingMutation('a1')).toBe(false)
    signedIn.value = 'ann'
    expect(notes.hasPendingMutation('a1')).toBe(true)
    expect(notes.getCachedNoteData('a1')).toEqual({ title: "Ann's note", content: '<p>last words</p>' })
  })

  it('stops a replay before its next request when the account changes', async () => {
    const { notes, server, signedIn } = storesOver([], 'ann')
    server.down()
    await notes.createNote({ title: 'One', type: 'note' })
    await notes.createNote({ title: 'Two', type: 'note' })
    server.heal()
    server.calls.length = 0
    const release = server.hold('POST /api/notes')
    const replay = notes.syncOfflineMutations()
    await vi.waitFor(() => expect(posts(server)).toEqual(['One']))
    signedIn.value = 'bob'
    release()
    await replay
    expect(posts(server)).toEqual(['One'])
    signedIn.value = 'ann'
    expect(notes.notes.map((n) => n.title)).toEqual(['One', 'Two'])
    expect(storedQueue()).toHaveLength(1)
  })
})

function posts(server: { calls: { method: string; body?: unknown }[] }) {
  return server.calls.filter((c) => c.method === 'POST' && c.body).map((c) => (c.body as { title: string }).title)
}

describe('an account is a user on a server', () => {
  // What the page's sign-in gives for Ann signed in to either server.
  const annOn = (server: string) => sessionAccount({ user: { id: 'ann' }, accessToken: 'token', server })
  const annOnA = annOn('http://a.test')
  const annOnB = annOn('http://b.test')

  it("the same user id on another server neither sees nor replays the first server's changes; they wait for the first", async () => {
    const { notes, server, signedIn } = storesOver([annNote], annOnA)
    await notes.fetchNote('a1')
    server.down()
    await notes.updateNote('a1', { content: '<p>unsent on A</p>' })
    server.heal()

    signedIn.value = null
    signedIn.value = annOnB
    expect(notes.notes).toEqual([])
    expect(notes.getCachedNoteData('a1')).toBeNull()
    expect(notes.hasPendingMutation('a1')).toBe(false)
    server.calls.length = 0
    await notes.syncOfflineMutations()
    expect(server.calls).toEqual([])

    signedIn.value = null
    signedIn.value = annOnA
    expect(notes.hasPendingMutation('a1')).toBe(true)
    await notes.syncOfflineMutations()
    expect(server.notes.get('a1')?.content).toBe('<p>unsent on A</p>')
  })

  it.each([
    ['held under the plain keys', ['ann']],
    ['set aside for another user', ['ann', 'bob']],
  ])("keeps the user's changes kept under the user id alone, %s, for the first account of the user", async (_, before) => {
    const { notes, server, signedIn } = storesOver([annNote], 'ann')
    await notes.fetchNote('a1')
    server.down()
    await notes.updateNote('a1', { content: '<p>kept by the user id</p>' })
    for (const account of before.slice(1)) signedIn.value = account

    signedIn.value = annOnA
    expect(notes.hasPendingMutation('a1')).toBe(true)
    signedIn.value = annOnB
    expect(notes.hasPendingMutation('a1')).toBe(false)
    signedIn.value = annOnA
    server.heal()
    await notes.syncOfflineMutations()
    expect(server.notes.get('a1')?.content).toBe('<p>kept by the user id</p>')
  })
})

describe('data written before owners were recorded', () => {
  const seedUnowned = (notes: unknown[]) => {
    activeStorage().set('quorin_cached_notes', notes)
    activeStorage().set('quorin_offline_mutations', [{ action: 'update', noteId: 'a1' }])
  }

  it("is the account's when its cached notes are all the account's", () => {
    seedUnowned([annNote])
    claimAccount('ann')
    expect(accountData('ann').loadList()).toEqual([annNote])
    expect(accountData('ann').loadQueue()).toHaveLength(1)
  })

  it.each([
    ['notes of another account', [annNote]],
    ['only local notes', [{ ...annNote, user_id: null }]],
    ['an unreadable list', 'x'],
  ])('is set aside, never shown or replayed, with %s', (_, list) => {
    seedUnowned(list as unknown[])
    claimAccount('bob')
    expect(accountData('bob').loadList()).toEqual([])
    expect(accountData('bob').loadQueue()).toEqual([])
    expect(storedKeys('quorin_account:?:')).toHaveLength(2)
  })
})

describe('full storage', () => {
  it('keeps the other account where it is and lets the new one work apart', () => {
    onLocalStorage(limitedStorage(1200))
    claimAccount('ann')
    accountData('ann').saveList([annNote])
    accountData('ann').queue({ action: 'update', noteId: 'a1' })
    claimAccount('bob') // no room to move Ann's list aside
    const bob = accountData('bob')
    expect(bob.loadList()).toEqual([])
    bob.queue({ action: 'update', noteId: 'b1' })
    expect(bob.loadQueue()).toEqual([{ action: 'update', noteId: 'b1' }])
    claimAccount('ann')
    expect(accountData('ann').loadList()).toEqual([annNote])
    expect(accountData('ann').loadQueue()).toEqual([{ action: 'update', noteId: 'a1' }])
  })

  it('gives up copies of notes with nothing pending, then the list, to keep an unsent change', () => {
    onLocalStorage(limitedStorage(1500))
    claimAccount('ann')
    const data = accountData('ann')
    data.saveList([annNote])
    data.saveNote(annNote)
    const pending = { ...annNote, id: 'temp_1', title: 'x'.repeat(700) }
    data.saveNote(pending, true)
    data.queue({ action: 'create', noteId: 'temp_1' })
    expect(data.loadQueue()).toEqual([{ action: 'create', noteId: 'temp_1' }])
    expect(data.loadNote('temp_1')).toEqual(pending)
    expect(data.loadNote('a1')).toBeNull()
    expect(data.loadList()).toEqual([])
  })
})
