// Notes and notebooks: the list (all, one notebook's, or a search), one note
// with its tags, the Inbox, create, update with optimistic versions (409 on a
// stale one), move, the tree below a note, publishing, the trash, restore and
// permanent delete. Every change of a note raises its version.
import { hashPassword, randomToken } from '../security.mjs'
import { DEMO_EMAIL, findUserByEmail } from './auth.mjs'

export const INBOX_TITLE = 'Inbox'

const NOTE_TYPES = new Set(['note', 'folder'])

/** A note as the server sends it: without its password hash, `deleted_at` only in the trash. */
export function shownNote(note) {
  const { share_password_hash: _hash, deleted_at, ...shown } = note
  return deleted_at ? { ...shown, deleted_at } : shown
}

// Each note's JSON, kept while the note stays the same: the list of an
// account of thousands of long notes is otherwise made anew, every note's
// content included, for every list request. A note counts as the same while
// its fields hold the very same values (notes are changed in place).
const noteTexts = new WeakMap()

/** The note's JSON as `shownNote` gives it. */
export function shownNoteText(note) {
  const keys = Object.keys(note).join()
  const values = Object.values(note)
  const kept = noteTexts.get(note)
  if (kept && kept.keys === keys && kept.values.every((v, i) => v === values[i])) return kept.text
  const text = JSON.stringify(shownNote(note))
  noteTexts.set(note, { keys, values, text })
  return text
}

/** The notes' texts, each made (or taken from the cache) only when it is written. */
function* textsOf(notes) {
  for (const note of notes) yield shownNoteText(note)
}

/** Adds a note directly (seeding and tests). */
export function createNoteRecord(data, user, fields = {}) {
  const now = new Date().toISOString()
  const note = {
    id: fields.id ?? crypto.randomUUID(),
    title: fields.title ?? '',
    content: fields.content ?? '',
    parent_id: fields.parent_id ?? null,
    type: fields.type ?? 'note',
    icon: fields.icon ?? null,
    cover_image: fields.cover_image ?? null,
    is_pinned: fields.is_pinned ?? false,
    is_archived: false,
    is_public: false,
    share_token: null,
    has_share_password: false,
    sort_order: fields.sort_order ?? 0,
    version: 1,
    user_id: user.id,
    is_default: fields.is_default ?? false,
    created_at: fields.created_at ?? now,
    updated_at: fields.updated_at ?? now,
    deleted_at: null,
    share_password_hash: null,
  }
  data.notes.push(note)
  return note
}

/** The user's Inbox notebook, made when it is first needed. */
export function inboxOf(data, user) {
  return (
    data.notes.find((n) => n.user_id === user.id && n.is_default && n.type === 'folder' && !n.deleted_at) ??
    createNoteRecord(data, user, { title: INBOX_TITLE, type: 'folder', is_default: true })
  )
}

const byOrder = (a, b) => a.sort_order - b.sort_order || a.created_at.localeCompare(b.created_at)

export default {
  init(data) {
    data.notes ||= []
  },

  seed(data) {
    const demo = findUserByEmail(data, DEMO_EMAIL)
    if (!demo) return
    const inbox = inboxOf(data, demo)
    createNoteRecord(data, demo, {
      title: 'Welcome to Quorin',
      content: '<p>Notes live on the server; this desktop client keeps working while it cannot be reached.</p>',
      parent_id: inbox.id,
    })
  },

  routes(app) {
    const { HttpError } = app
    const auth = { auth: true }
    const mine = (ctx) => app.data.notes.filter((n) => n.user_id === ctx.user.id)
    const live = (ctx) => mine(ctx).filter((n) => !n.deleted_at)

    function find(ctx, { trashed = false } = {}) {
      const note = mine(ctx).find((n) => n.id === ctx.params.id)
      if (!note || Boolean(note.deleted_at) !== trashed) throw new HttpError(404, 'Note not found')
      return note
    }

    function touch(note) {
      note.version += 1
      note.updated_at = app.now()
    }

    /** A notebook of the user that may hold notes, or null for the top level. */
    function parentFolder(ctx, id) {
      if (id === undefined || id === null) return null
      const folder = live(ctx).find((n) => n.id === id)
      if (!folder || folder.type !== 'folder') throw new HttpError(400, 'Parent folder not found')
      return folder.id
    }

    /** The notes below `note`, live or `trashed` ones; `trashed: null` takes both. */
    function descendants(ctx, note, { trashed = false } = {}) {
      const all = mine(ctx).filter((n) => trashed === null || Boolean(n.deleted_at) === trashed)
      const out = []
      const walk = (id) => {
        for (const child of all.filter((n) => n.parent_id === id)) {
          out.push(child)
          walk(child.id)
        }
      }
      walk(note.id)
      return out
    }

    function checkText(body, field) {
      if (body[field] !== undefined && typeof body[field] !== 'string') throw new HttpError(400, `${field} must be text`)
    }
    function checkTextOrNull(body, field) {
      if (body[field] !== undefined && body[field] !== null && typeof body[field] !== 'string') {
        throw new HttpError(400, `${field} must be text or null`)
      }
    }

    app.get(
      '/api/notes',
      (ctx) => {
        inboxOf(app.data, ctx.user)
        let notes = live(ctx)
        if (ctx.query.get('all') !== 'true') {
          const parent = ctx.query.get('parent_id') || null
          notes = notes.filter((n) => n.parent_id === parent)
        }
        const search = (ctx.query.get('search') ?? '').trim().toLowerCase()
        if (search) notes = notes.filter((n) => `${n.title}\n${n.content}`.toLowerCase().includes(search))
        const sorted = [...notes].sort(byOrder)
        return app.jsonArray(textsOf(sorted))
      },
      auth,
    )

    app.get('/api/notes/inbox', (ctx) => shownNote(inboxOf(app.data, ctx.user)), auth)

    app.get(
      '/api/notes/trash',
      (ctx) =>
        mine(ctx)
          .filter((n) => n.deleted_at)
          .sort((a, b) => b.deleted_at.localeCompare(a.deleted_at))
          .map(shownNote),
      auth,
    )

    app.post(
      '/api/notes',
      (ctx) => {
        const body = ctx.body ?? {}
        if (typeof body.title !== 'string') throw new HttpError(400, 'title is required')
        if (!NOTE_TYPES.has(body.type)) throw new HttpError(400, 'type must be "note" or "folder"')
        checkText(body, 'content')
        checkTextOrNull(body, 'icon')
        const note = createNoteRecord(app.data, ctx.user, {
          title: body.title,
          type: body.type,
          content: body.content ?? '',
          parent_id: parentFolder(ctx, body.parent_id),
          icon: body.icon ?? null,
        })
        return app.reply(201, shownNote(note))
      },
      auth,
    )

    app.get(
      '/api/notes/:id',
      (ctx) => {
        const note = find(ctx)
        const tagIds = new Set((app.data.noteTags ?? []).filter((l) => l.note_id === note.id).map((l) => l.tag_id))
        const tags = (app.data.tags ?? []).filter((t) => tagIds.has(t.id)).map(({ id, name, color }) => ({ id, name, color }))
        return { ...shownNote(note), tags }
      },
      auth,
    )

    app.put(
      '/api/notes/:id',
      (ctx) => {
        const note = find(ctx)
        const body = ctx.body ?? {}
        if (body.version !== undefined && body.version !== null && body.version !== note.version) {
          throw new HttpError(409, 'Version conflict')
        }
        checkText(body, 'title')
        checkText(body, 'content')
        checkTextOrNull(body, 'icon')
        checkTextOrNull(body, 'cover_image')
        for (const field of ['is_pinned', 'is_archived']) {
          if (body[field] !== undefined && typeof body[field] !== 'boolean') throw new HttpError(400, `${field} must be true or false`)
        }
        if (body.sort_order !== undefined && !Number.isFinite(body.sort_order)) throw new HttpError(400, 'sort_order must be a number')
        for (const field of ['title', 'content', 'icon', 'cover_image', 'is_pinned', 'is_archived', 'sort_order']) {
          if (body[field] !== undefined) note[field] = body[field]
        }
        touch(note)
        return shownNote(note)
      },
      auth,
    )

    app.patch(
      '/api/notes/:id/move',
      (ctx) => {
        const note = find(ctx)
        const target = parentFolder(ctx, ctx.body?.parent_id ?? null)
        if (target !== null && (target === note.id || descendants(ctx, note).some((n) => n.id === target))) {
          throw new HttpError(400, 'A notebook cannot go inside itself')
        }
        note.parent_id = target
        touch(note)
        return shownNote(note)
      },
      auth,
    )

    app.get(
      '/api/notes/:id/tree',
      (ctx) => {
        const notes = live(ctx)
        const tree = (note) => ({
          ...shownNote(note),
          children: notes.filter((n) => n.parent_id === note.id).sort(byOrder).map(tree),
        })
        return tree(find(ctx))
      },
      auth,
    )

    // Publishing: a link token is made on first publishing and kept; a
    // password is set only when one is given; unpublishing drops it.
    app.patch(
      '/api/notes/:id/share',
      (ctx) => {
        const note = find(ctx)
        const { is_public, share_password } = ctx.body ?? {}
        if (typeof is_public !== 'boolean') throw new HttpError(400, 'is_public must be true or false')
        note.is_public = is_public
        if (is_public) {
          note.share_token ||= randomToken(16)
          if (typeof share_password === 'string' && share_password !== '') {
            note.share_password_hash = hashPassword(share_password)
          }
        } else {
          note.share_password_hash = null
        }
        note.has_share_password = Boolean(note.share_password_hash)
        touch(note)
        return shownNote(note)
      },
      auth,
    )

    // To the trash, with everything inside it.
    app.delete(
      '/api/notes/:id',
      (ctx) => {
        const note = find(ctx)
        if (note.is_default) throw new HttpError(400, 'The Inbox cannot be deleted')
        const at = app.now()
        for (const n of [note, ...descendants(ctx, note)]) {
          n.deleted_at = at
          touch(n)
        }
      },
      auth,
    )

    // Back from the trash with what went there with it; to the top level
    // when its notebook is no longer there.
    app.patch(
      '/api/notes/:id/restore',
      (ctx) => {
        const note = find(ctx, { trashed: true })
        const together = descendants(ctx, note, { trashed: true }).filter((n) => n.deleted_at === note.deleted_at)
        if (note.parent_id !== null && !live(ctx).some((n) => n.id === note.parent_id)) note.parent_id = null
        for (const n of [note, ...together]) {
          n.deleted_at = null
          touch(n)
        }
        return shownNote(note)
      },
      auth,
    )

    app.delete(
      '/api/notes/:id/permanent',
      (ctx) => {
        const note = mine(ctx).find((n) => n.id === ctx.params.id)
        if (!note) throw new HttpError(404, 'Note not found')
        // Only what is in the trash goes for good: a client that acts on a
        // stale trash entry must not destroy a live note.
        if (!note.deleted_at) throw new HttpError(409, 'Only a note in the trash can be deleted permanently')
        const gone = new Set([note, ...descendants(ctx, note, { trashed: true })].map((n) => n.id))
        app.data.notes = app.data.notes.filter((n) => !gone.has(n.id))
        if (app.data.noteTags) app.data.noteTags = app.data.noteTags.filter((l) => !gone.has(l.note_id))
      },
      auth,
    )
  },
}
