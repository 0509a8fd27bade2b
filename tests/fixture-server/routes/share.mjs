// The public side of publishing (publishing itself is PATCH
// /api/notes/:id/share in notes.mjs): a published note read by its link
// token, by anyone. A note behind a password answers only with the password
// in the X-Share-Password header; its refusal is a 403, since a 401 on this
// API means a bad sign-in and would make a signed-in reader's client renew
// its session or sign out.
import { checkPassword } from '../security.mjs'

/** What a reader of a public link gets: nothing about the owner or the note's other fields. */
export function publicNote(note) {
  return { title: note.title, content: note.content, updated_at: note.updated_at }
}

export default {
  routes(app) {
    const { HttpError } = app
    app.get('/api/public/notes/:token', (ctx) => {
      const note = app.data.notes.find((n) => n.share_token !== null && n.share_token === ctx.params.token)
      // Unpublished, trashed and unknown look the same to a reader.
      if (!note || !note.is_public || note.deleted_at) throw new HttpError(404, 'Note not found')
      if (note.share_password_hash) {
        const given = ctx.req.headers['x-share-password']
        if (typeof given !== 'string' || given === '') throw new HttpError(403, 'Password required')
        if (!checkPassword(given, note.share_password_hash)) throw new HttpError(403, 'Wrong password')
      }
      return publicNote(note)
    })
  },
}
