// Tags of each user, and which notes carry them: the tag list, create,
// rename or recolour, delete, the tags of a note, attach and detach, and the
// notes of a tag. Tags are records of their own: attaching one does not
// change the note or its version.
import { DEMO_EMAIL, findUserByEmail } from './auth.mjs'
import { shownNote } from './notes.mjs'

const COLOR = /^#[0-9a-fA-F]{6}$/
const MAX_NAME = 50

const shownTag = ({ id, name, color }) => ({ id, name, color })

/** Adds a tag directly (seeding and tests). */
export function createTagRecord(data, user, { name, color = null, id } = {}) {
  const tag = { id: id ?? crypto.randomUUID(), user_id: user.id, name, color, created_at: new Date().toISOString() }
  data.tags.push(tag)
  return tag
}

export default {
  init(data) {
    data.tags ||= []
    data.noteTags ||= []
  },

  seed(data) {
    const demo = findUserByEmail(data, DEMO_EMAIL)
    if (demo) createTagRecord(data, demo, { name: 'Ideas', color: '#F15A24' })
  },

  routes(app) {
    const { HttpError } = app
    const auth = { auth: true }
    const tagsOf = (ctx) => app.data.tags.filter((t) => t.user_id === ctx.user.id)

    function findTag(ctx, id = ctx.params.id) {
      const tag = tagsOf(ctx).find((t) => t.id === id)
      if (!tag) throw new HttpError(404, 'Tag not found')
      return tag
    }

    function findNote(ctx) {
      const note = app.data.notes.find((n) => n.id === ctx.params.id && n.user_id === ctx.user.id && !n.deleted_at)
      if (!note) throw new HttpError(404, 'Note not found')
      return note
    }

    /** A checked tag body: a name, and a colour or none. */
    function tagFields(ctx, except = null) {
      const { name, color } = ctx.body ?? {}
      const trimmed = typeof name === 'string' ? name.trim() : ''
      if (!trimmed) throw new HttpError(400, 'Tag name is required')
      if (trimmed.length > MAX_NAME) throw new HttpError(400, `Tag name must be at most ${MAX_NAME} characters`)
      if (color !== undefined && color !== null && !(typeof color === 'string' && COLOR.test(color))) {
        throw new HttpError(400, 'Color must be "#" and six hexadecimal digits')
      }
      const taken = tagsOf(ctx).some((t) => t !== except && t.name.toLowerCase() === trimmed.toLowerCase())
      if (taken) throw new HttpError(409, 'Tag already exists')
      return { name: trimmed, color: color ?? null }
    }

    app.get('/api/tags', (ctx) => tagsOf(ctx).map(shownTag), auth)

    app.post('/api/tags', (ctx) => app.reply(201, shownTag(createTagRecord(app.data, ctx.user, tagFields(ctx)))), auth)

    app.put(
      '/api/tags/:id',
      (ctx) => {
        const tag = findTag(ctx)
        Object.assign(tag, tagFields(ctx, tag))
        return shownTag(tag)
      },
      auth,
    )

    app.delete(
      '/api/tags/:id',
      (ctx) => {
        const tag = findTag(ctx)
        app.data.tags = app.data.tags.filter((t) => t !== tag)
        app.data.noteTags = app.data.noteTags.filter((l) => l.tag_id !== tag.id)
      },
      auth,
    )

    app.get(
      '/api/tags/:id/notes',
      (ctx) => {
        const tag = findTag(ctx)
        const carrying = new Set(app.data.noteTags.filter((l) => l.tag_id === tag.id).map((l) => l.note_id))
        return app.data.notes.filter((n) => carrying.has(n.id) && !n.deleted_at).map(shownNote)
      },
      auth,
    )

    app.get(
      '/api/notes/:id/tags',
      (ctx) => {
        const note = findNote(ctx)
        const ids = new Set(app.data.noteTags.filter((l) => l.note_id === note.id).map((l) => l.tag_id))
        return tagsOf(ctx).filter((t) => ids.has(t.id)).map(shownTag)
      },
      auth,
    )

    app.post(
      '/api/notes/:id/tags/:tagId',
      (ctx) => {
        const note = findNote(ctx)
        const tag = findTag(ctx, ctx.params.tagId)
        if (!app.data.noteTags.some((l) => l.note_id === note.id && l.tag_id === tag.id)) {
          app.data.noteTags.push({ note_id: note.id, tag_id: tag.id })
        }
      },
      auth,
    )

    app.delete(
      '/api/notes/:id/tags/:tagId',
      (ctx) => {
        const note = findNote(ctx)
        const tag = findTag(ctx, ctx.params.tagId)
        app.data.noteTags = app.data.noteTags.filter((l) => !(l.note_id === note.id && l.tag_id === tag.id))
      },
      auth,
    )
  },
}
