import { describe, expect, it } from 'vitest'
import { dropUnsent, keepUnsent, sendKeptPatches, UNSENT_PATCHES_KEY, unsentOf } from './unsentPatches'

describe('unsent patches', () => {
  it('keeps a patch per account and note, merged, and gives each account only its own', () => {
    const storage = window.localStorage
    storage.clear()
    keepUnsent(storage, 'u1', 'n1', { title: 'T' })
    keepUnsent(storage, 'u1', 'n1', { content: '<p>x</p>' })
    keepUnsent(storage, 'u2', 'n1', { content: '<p>theirs</p>' })
    expect(unsentOf(storage, 'u1')).toEqual([{ account: 'u1', noteId: 'n1', patch: { title: 'T', content: '<p>x</p>' } }])
    expect(unsentOf(storage, 'u2').map((e) => e.patch)).toEqual([{ content: '<p>theirs</p>' }])
  })

  it('drops an entry once sent, unless something newer was kept meanwhile', () => {
    const storage = window.localStorage
    storage.clear()
    const first = keepUnsent(storage, 'u1', 'n1', { content: '<p>a</p>' })
    keepUnsent(storage, 'u1', 'n1', { content: '<p>ab</p>' })
    dropUnsent(storage, first)
    expect(unsentOf(storage, 'u1')[0].patch).toEqual({ content: '<p>ab</p>' })
    dropUnsent(storage, unsentOf(storage, 'u1')[0])
    expect(storage.getItem(UNSENT_PATCHES_KEY)).toBeNull()
  })

  it('reads damaged storage as nothing kept', () => {
    window.localStorage.setItem(UNSENT_PATCHES_KEY, '{not json')
    expect(unsentOf(window.localStorage, 'u1')).toEqual([])
  })

  it('sends the kept patches of the account and drops only those the store took', async () => {
    const storage = window.localStorage
    storage.clear()
    keepUnsent(storage, 'u1', 'ok', { content: '<p>a</p>' })
    keepUnsent(storage, 'u1', 'fails', { content: '<p>b</p>' })
    keepUnsent(storage, 'u2', 'other', { title: 'not mine' })
    const sent: string[] = []
    await sendKeptPatches(storage, 'u1', async (id) => {
      sent.push(id)
      if (id === 'fails') throw new Error('refused')
    })
    expect(sent.sort()).toEqual(['fails', 'ok'])
    expect(unsentOf(storage, 'u1').map((e) => e.noteId)).toEqual(['fails'])
    expect(unsentOf(storage, 'u2')).toHaveLength(1)
  })
})
