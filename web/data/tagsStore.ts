// The `tags` store: the signed-in account's tags (cached in local storage,
// shown from there at once), the sidebar's tag filter with its notes, and
// the server's tag endpoints. Tag changes need the server: they are not
// queued, and a failure goes back to the caller.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import { storeSlot } from '@/core/client/storeSlot'
import { followAccount, type Bound } from './accountFollower'
import { normalizeNoteList, normalizeTag, normalizeTagList, type Note, type Tag } from './noteRecords'
import { notePath } from './replay'
import { checkedReply } from './syncFailures'

export interface TagsStoreDeps {
  /** An API client, asked for anew by every action. */
  useApi: () => ApiClient
  /** The signed-in account's id, or null when nobody is signed in. Without it, one unnamed account. */
  currentAccount?: () => string | null
}

const tagPath = (id: string) => `/api/tags/${encodeURIComponent(id)}`
const noteTagsPath = (noteId: string) => `${notePath(noteId)}/tags`

/** The tag body: `color` only when one is given. */
function tagBody(name: string, color?: string | null): { name: string; color?: string } {
  return color === undefined || color === null ? { name } : { name, color }
}

function defineTagsStore(deps: TagsStoreDeps) {
  return defineStore('tags', () => {
    const tags = ref<Tag[]>([])
    const loading = ref(false)
    const activeTagId = ref<string | null>(null)
    const filteredNotes = ref<Note[]>([])
    // Moves on when notes' tags were changed by something other than the
    // views that show them (an agent run): those views load them again.
    const noteTagsRevision = ref(0)

    const { bind, isCurrent } = followAccount(deps.currentAccount, (data) => {
      tags.value = data ? data.loadTags() : []
      loading.value = false
      activeTagId.value = null
      filteredNotes.value = []
    })
    bind()

    /** Sets the list and caches it, when the account is still the one on screen. */
    function keep(b: Bound, next: Tag[]): void {
      if (!isCurrent(b)) return
      tags.value = next
      b.data?.saveTags(next)
    }

    async function fetchTags(): Promise<void> {
      const b = bind()
      loading.value = true
      try {
        keep(b, checkedReply(normalizeTagList(await deps.useApi().get('/api/tags'))))
      } catch {
        if (isCurrent(b) && tags.value.length === 0 && b.data) tags.value = b.data.loadTags()
      } finally {
        if (isCurrent(b)) loading.value = false
      }
    }

    async function createTag(name: string, color?: string | null): Promise<Tag> {
      const b = bind()
      const tag = checkedReply(normalizeTag(await deps.useApi().post('/api/tags', tagBody(name, color))))
      keep(b, [...tags.value, tag])
      return tag
    }

    async function updateTag(id: string, name: string, color?: string | null): Promise<Tag> {
      const b = bind()
      const tag = checkedReply(normalizeTag(await deps.useApi().put(tagPath(id), tagBody(name, color))))
      keep(b, tags.value.map((t) => (t.id === id ? tag : t)))
      return tag
    }

    async function deleteTag(id: string): Promise<void> {
      const b = bind()
      await deps.useApi().del(tagPath(id))
      if (!isCurrent(b)) return
      keep(b, tags.value.filter((t) => t.id !== id))
      if (activeTagId.value === id) clearFilter()
    }

    /** A note made offline and created since is reached under its server id. */
    const noteTagsOf = (noteId: string) => {
      const data = bind().data
      return noteTagsPath(data ? data.resolveId(noteId) : noteId)
    }

    async function getNoteTags(noteId: string): Promise<Tag[]> {
      return checkedReply(normalizeTagList(await deps.useApi().get(noteTagsOf(noteId))))
    }

    async function addTagToNote(noteId: string, tagId: string): Promise<void> {
      await deps.useApi().post(`${noteTagsOf(noteId)}/${encodeURIComponent(tagId)}`)
    }

    async function removeTagFromNote(noteId: string, tagId: string): Promise<void> {
      await deps.useApi().del(`${noteTagsOf(noteId)}/${encodeURIComponent(tagId)}`)
    }

    // Only the latest filter request may set the notes: a late answer for a
    // tag picked before would show the wrong notes.
    let filterRequest = 0

    async function filterByTag(id: string): Promise<void> {
      const b = bind()
      if (activeTagId.value === id) {
        clearFilter()
        return
      }
      activeTagId.value = id
      loading.value = true
      const mine = ++filterRequest
      const current = () => isCurrent(b) && mine === filterRequest && activeTagId.value === id
      try {
        const reply = normalizeNoteList(await deps.useApi().get(`${tagPath(id)}/notes`))
        if (current()) filteredNotes.value = reply ?? []
      } catch {
        if (current()) filteredNotes.value = []
      } finally {
        if (isCurrent(b)) loading.value = false
      }
    }

    function clearFilter(): void {
      filterRequest += 1
      activeTagId.value = null
      filteredNotes.value = []
    }

    function noteTagsChanged(): void {
      noteTagsRevision.value++
    }

    return {
      tags,
      loading,
      activeTagId,
      filteredNotes,
      noteTagsRevision,
      fetchTags,
      noteTagsChanged,
      createTag,
      updateTag,
      deleteTag,
      getNoteTags,
      addTagToNote,
      removeTagFromNote,
      filterByTag,
      clearFilter,
    }
  })
}

export type TagsStoreHook = ReturnType<typeof defineTagsStore>
export type TagsStore = ReturnType<TagsStoreHook>

const slot = storeSlot(defineTagsStore, 'Tags store belum dibuat — panggil createTagsStore(deps) saat startup client')

/** Defines the `tags` store with its dependencies and keeps its hook as the page's. */
export const createTagsStore: (deps: TagsStoreDeps) => TagsStoreHook = slot.create
export const getTagsStore: () => TagsStore = slot.get
/** The hook components call in their set-up: the store of the hook made at start-up. */
export const useTagsStore: () => TagsStore = slot.get
