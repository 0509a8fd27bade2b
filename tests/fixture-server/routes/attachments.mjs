// Attachments of notes: upload (multipart, one part "file"), the list of a
// note's attachments, the owner's download, the public address for images
// of published notes, and deletion. The records live in the data set; the
// bytes live beside the data file (or in memory without one), so that a
// large upload does not make every later change rewrite it.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { checkPassword } from '../security.mjs'

export const DEFAULT_MAX_ATTACHMENT_BYTES = 50 * 1024 * 1024
// Room for the multipart boundaries and part headers around the file.
const MULTIPART_SLACK_BYTES = 64 * 1024

const memoryBlobs = new WeakMap()

function blobStore(app) {
  if (app.dataFile) {
    const dir = `${app.dataFile}.attachments`
    const file = (id) => join(dir, id)
    return {
      put(id, bytes) {
        mkdirSync(dir, { recursive: true })
        writeFileSync(file(id), bytes, { mode: 0o600 })
      },
      get: (id) => (existsSync(file(id)) ? readFileSync(file(id)) : null),
      remove: (id) => rmSync(file(id), { force: true }),
    }
  }
  // Keyed by the data set, so that a reset lets go of the old bytes.
  let blobs = memoryBlobs.get(app.data)
  if (!blobs) memoryBlobs.set(app.data, (blobs = new Map()))
  return {
    put: (id, bytes) => void blobs.set(id, bytes),
    get: (id) => blobs.get(id) ?? null,
    remove: (id) => void blobs.delete(id),
  }
}

function headerParams(value) {
  const out = {}
  for (const m of value.matchAll(/;\s*([\w*-]+)=(?:"((?:[^"\\]|\\.)*)"|([^;]*))/g)) {
    out[m[1].toLowerCase()] = m[2] !== undefined ? m[2].replace(/\\(.)/g, '$1') : m[3].trim()
  }
  return out
}

/**
 * The parts of a multipart/form-data body: { name, filename, type, data }.
 * Throws a 400 for a body that is not multipart.
 */
export function parseMultipart(contentType, body, HttpError) {
  const boundary = /^multipart\/form-data/i.test(contentType ?? '') && headerParams(contentType).boundary
  if (!boundary) throw new HttpError(400, 'Expected multipart/form-data with a "file" part')
  const delimiter = Buffer.from(`--${boundary}`)
  const parts = []
  let at = body.indexOf(delimiter)
  while (at !== -1) {
    const start = at + delimiter.length
    if (body.subarray(start, start + 2).toString() === '--') break
    const headerEnd = body.indexOf('\r\n\r\n', start)
    const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), headerEnd)
    if (headerEnd === -1 || next === -1) throw new HttpError(400, 'Malformed multipart body')
    const headers = {}
    for (const line of body.subarray(start + 2, headerEnd).toString('utf8').split('\r\n')) {
      const colon = line.indexOf(':')
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim()
    }
    const disposition = headerParams(headers['content-disposition'] ?? '')
    parts.push({
      name: disposition.name ?? '',
      filename: disposition.filename,
      type: headers['content-type'] || 'application/octet-stream',
      data: body.subarray(headerEnd + 4, next),
    })
    at = next + 2
  }
  return parts
}

/** The attachment as the server sends it. */
export function shownAttachment({ id, filename, mime_type, size }) {
  return { id, filename, mime_type, size }
}

/** Adds an attachment directly (seeding and tests). */
export function createAttachmentRecord(data, app, note, { filename, mime_type = 'application/octet-stream', bytes = Buffer.alloc(0) }) {
  const attachment = {
    id: app.newId(),
    note_id: note.id,
    user_id: note.user_id,
    filename,
    mime_type,
    size: bytes.length,
    created_at: app.now(),
  }
  data.attachments.push(attachment)
  blobStore(app).put(attachment.id, Buffer.from(bytes))
  return attachment
}

// A name for the Content-Disposition header: the ASCII form keeps only safe
// characters, the UTF-8 form carries the real name percent-encoded.
function dispositionOf(kind, filename) {
  const ascii = filename.replace(/[^\x20-\x7e]|["\\/;%]/g, '_') || 'download'
  return `${kind}; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(filename)}`
}

function sizeText(bytes) {
  if (bytes >= 1024 * 1024) return `${+(bytes / (1024 * 1024)).toFixed(1)} MB`
  if (bytes >= 1024) return `${+(bytes / 1024).toFixed(1)} KB`
  return `${bytes} B`
}

export default {
  init(data) {
    data.attachments ||= []
  },

  routes(app) {
    const { HttpError } = app
    app.config.maxAttachmentBytes ??= DEFAULT_MAX_ATTACHMENT_BYTES
    const tooLarge = () => `File is too large (the limit is ${sizeText(app.config.maxAttachmentBytes)})`

    const liveNoteOf = (user, id) => app.data.notes.find((n) => n.id === id && n.user_id === user.id && !n.deleted_at)
    function ownNote(ctx) {
      const note = liveNoteOf(ctx.user, ctx.params.id)
      if (!note) throw new HttpError(404, 'Note not found')
      return note
    }
    function ownAttachment(ctx) {
      const a = app.data.attachments.find((x) => x.id === ctx.params.id && x.user_id === ctx.user.id)
      if (!a || !app.data.notes.some((n) => n.id === a.note_id)) throw new HttpError(404, 'Attachment not found')
      return a
    }

    // Served bytes are the uploader's: the headers keep a browser from
    // running them as a page of the server's origin.
    function bytesReply(attachment, disposition) {
      const bytes = blobStore(app).get(attachment.id)
      if (!bytes) throw new HttpError(404, 'Attachment not found')
      return app.reply(200, bytes, {
        raw: true,
        headers: {
          'Content-Type': attachment.mime_type,
          'Content-Length': bytes.length,
          'Content-Disposition': dispositionOf(disposition, attachment.filename),
          'X-Content-Type-Options': 'nosniff',
          'Content-Security-Policy': "default-src 'none'; sandbox",
        },
      })
    }

    app.get(
      '/api/notes/:id/attachments',
      (ctx) => {
        const note = ownNote(ctx)
        return app.data.attachments.filter((a) => a.note_id === note.id).map(shownAttachment)
      },
      { auth: true },
    )

    app.post(
      '/api/notes/:id/attachments',
      (ctx) => {
        const note = ownNote(ctx)
        const file = parseMultipart(ctx.req.headers['content-type'], ctx.rawBody, HttpError).find((p) => p.name === 'file')
        if (!file || file.filename === undefined) throw new HttpError(400, 'Expected multipart/form-data with a "file" part')
        if (file.data.length > app.config.maxAttachmentBytes) throw new HttpError(413, tooLarge())
        const created = createAttachmentRecord(app.data, app, note, {
          filename: file.filename || 'file',
          mime_type: file.type,
          bytes: file.data,
        })
        return app.reply(201, shownAttachment(created))
      },
      {
        auth: true,
        bodyLimit: {
          bytes: () => app.config.maxAttachmentBytes + MULTIPART_SLACK_BYTES,
          get message() {
            return tooLarge()
          },
        },
      },
    )

    app.get('/api/attachments/:id', (ctx) => bytesReply(ownAttachment(ctx), 'attachment'), { auth: true })

    app.delete(
      '/api/attachments/:id',
      (ctx) => {
        const a = ownAttachment(ctx)
        app.data.attachments = app.data.attachments.filter((x) => x !== a)
        blobStore(app).remove(a.id)
      },
      { auth: true },
    )

    // Anyone may load an attachment of a published note: images in a public
    // page. A note behind a password needs it in X-Share-Password; a private
    // note's attachments are not public (the editor then downloads them
    // with the owner's token).
    app.get('/api/public/attachments/:id', (ctx) => {
      const a = app.data.attachments.find((x) => x.id === ctx.params.id)
      const note = a && app.data.notes.find((n) => n.id === a.note_id && n.is_public && !n.deleted_at)
      if (!note) throw new HttpError(404, 'Attachment not found')
      if (note.share_password_hash && !checkPassword(String(ctx.req.headers['x-share-password'] ?? ''), note.share_password_hash)) {
        throw new HttpError(404, 'Attachment not found')
      }
      return bytesReply(a, 'inline')
    })
  },
}
