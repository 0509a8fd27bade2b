// The records exchanged with the notes server for notes, notebooks and tags,
// and the checks that turn whatever a reply or a stored copy holds into them.
// A record without a usable id is dropped; a known field of the wrong type
// takes its empty value; fields this client does not know are kept as they
// came, so that they go back to storage unchanged.
import { newTempId } from '@/shared/localNoteIds'

export type NoteType = 'note' | 'folder'

export interface Tag {
  id: string
  name: string
  color: string | null
  [field: string]: unknown
}

export interface Note {
  id: string
  title: string
  content: string
  parent_id: string | null
  type: NoteType
  icon: string | null
  cover_image: string | null
  is_pinned: boolean
  is_archived: boolean
  is_public: boolean
  share_token: string | null
  has_share_password: boolean
  sort_order: number
  version: number
  user_id: string | null
  is_default: boolean
  created_at: string
  updated_at: string
  deleted_at?: string | null
  tags?: Tag[]
  [field: string]: unknown
}

export interface NoteCreate {
  title: string
  type: NoteType
  content?: string
  parent_id?: string | null
  icon?: string | null
}

export interface NotePatch {
  title?: string
  content?: string
  is_pinned?: boolean
  version?: number
  [field: string]: unknown
}

/** The fields a replayed update sends: the whole local state, without version. */
export const REPLAYED_FIELDS = ['title', 'content', 'icon', 'cover_image', 'is_pinned', 'sort_order'] as const

export type OfflineAction = 'create' | 'update'

export interface OfflineMutation {
  action: OfflineAction
  noteId: string
}

// The rule of the page's own ids is shared with the editor, which sits below the stores.
export { isTempId, newTempId, TEMP_ID_PREFIX } from '@/shared/localNoteIds'

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const text = (v: unknown): string => (typeof v === 'string' ? v : '')
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null)
const flag = (v: unknown): boolean => v === true
const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

export function isUsableId(id: unknown): id is string {
  return typeof id === 'string' && id !== ''
}

export function normalizeTag(raw: unknown): Tag | null {
  if (!isRecord(raw) || !isUsableId(raw.id)) return null
  return { ...raw, id: raw.id, name: text(raw.name), color: textOrNull(raw.color) }
}

/** The valid tags of a list; null when the value is not a list at all. */
export function normalizeTagList(raw: unknown): Tag[] | null {
  if (!Array.isArray(raw)) return null
  return uniqueById(raw.map(normalizeTag))
}

export function normalizeNote(raw: unknown): Note | null {
  if (!isRecord(raw) || !isUsableId(raw.id)) return null
  const note: Note = {
    ...raw,
    id: raw.id,
    title: text(raw.title),
    content: text(raw.content),
    parent_id: isUsableId(raw.parent_id) ? raw.parent_id : null,
    type: raw.type === 'folder' ? 'folder' : 'note',
    icon: textOrNull(raw.icon),
    cover_image: textOrNull(raw.cover_image),
    is_pinned: flag(raw.is_pinned),
    is_archived: flag(raw.is_archived),
    is_public: flag(raw.is_public),
    share_token: textOrNull(raw.share_token),
    has_share_password: flag(raw.has_share_password),
    sort_order: count(raw.sort_order),
    version: count(raw.version),
    user_id: textOrNull(raw.user_id),
    is_default: flag(raw.is_default),
    created_at: text(raw.created_at),
    updated_at: text(raw.updated_at),
  }
  if ('tags' in raw) note.tags = normalizeTagList(raw.tags) ?? []
  return note
}

const isTextOrNull = (v: unknown) => v === null || typeof v === 'string'
const isFlag = (v: unknown) => typeof v === 'boolean'
const isCount = (v: unknown) => typeof v === 'number' && Number.isFinite(v)

/** Whether `normalizeTag` would give an equal tag. */
const isNormalTag = (raw: unknown) =>
  isRecord(raw) && isUsableId(raw.id) && typeof raw.name === 'string' && isTextOrNull(raw.color)

/** Whether `normalizeNote` would give an equal note: every known field there, of its type. */
export function isNormalNote(raw: unknown): raw is Note {
  if (!isRecord(raw) || !isUsableId(raw.id)) return false
  const r = raw
  return (
    typeof r.title === 'string' &&
    typeof r.content === 'string' &&
    (r.parent_id === null || isUsableId(r.parent_id)) &&
    (r.type === 'note' || r.type === 'folder') &&
    isTextOrNull(r.icon) &&
    isTextOrNull(r.cover_image) &&
    isFlag(r.is_pinned) &&
    isFlag(r.is_archived) &&
    isFlag(r.is_public) &&
    isTextOrNull(r.share_token) &&
    isFlag(r.has_share_password) &&
    isCount(r.sort_order) &&
    isCount(r.version) &&
    isTextOrNull(r.user_id) &&
    isFlag(r.is_default) &&
    typeof r.created_at === 'string' &&
    typeof r.updated_at === 'string' &&
    (!('tags' in r) || (Array.isArray(r.tags) && r.tags.every(isNormalTag) && new Set(r.tags.map((t: Tag) => t.id)).size === r.tags.length))
  )
}

/**
 * The valid notes of a list, each id once; null when the value is not a
 * list at all. `keepNormal`: a note already in its checked form is kept as
 * the same object rather than copied (for a stored list of thousands, read
 * at every start, whose notes nothing changes in place).
 */
export function normalizeNoteList(raw: unknown, keepNormal = false): Note[] | null {
  if (!Array.isArray(raw)) return null
  return uniqueById(raw.map((item) => (keepNormal && isNormalNote(item) ? item : normalizeNote(item))))
}

function uniqueById<T extends { id: string }>(items: (T | null)[]): T[] {
  const seen = new Set<string>()
  const out: T[] = []
  for (const item of items) {
    if (!item || seen.has(item.id)) continue
    seen.add(item.id)
    out.push(item)
  }
  return out
}

/** The note the store keeps when a creation cannot reach the server. */
export function buildLocalNote(request: NoteCreate, now = new Date()): Note {
  const time = now.toISOString()
  return {
    id: newTempId(),
    title: request.title,
    content: request.content ?? '',
    parent_id: request.parent_id ?? null,
    type: request.type,
    icon: request.icon ?? null,
    cover_image: null,
    is_pinned: false,
    is_archived: false,
    is_public: false,
    share_token: null,
    has_share_password: false,
    sort_order: 0,
    version: 1,
    user_id: null,
    is_default: false,
    created_at: time,
    updated_at: time,
  }
}

/** The body of a replayed create: the five create fields of the local copy. */
export function createBody(note: Note, parentId: string | null): Required<NoteCreate> {
  return { title: note.title, content: note.content, parent_id: parentId, type: note.type, icon: note.icon }
}

/** The body of a replayed update. */
export function replayBody(note: Note): Record<string, unknown> {
  return Object.fromEntries(REPLAYED_FIELDS.map((field) => [field, note[field]]))
}

/** Whether the server's copy lacks any of the replayed fields of the local one. */
export function differsInReplayedFields(local: Note, server: Note): boolean {
  return REPLAYED_FIELDS.some((field) => local[field] !== server[field])
}
