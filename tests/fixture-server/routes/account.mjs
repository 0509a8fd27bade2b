// The account records of the settings page: signed-in devices (the caller's
// own marked), the user's one invitation, and personal API keys with a
// prefix and an optional expiry. Profile, e-mail, password and account
// deletion live with the sign-in routes in auth.mjs.
import { digest, randomToken, verifyJwt } from '../security.mjs'

/** The first characters of every API key. */
export const API_KEY_PREFIX = 'qrn_'
const SHOWN_PREFIX_LENGTH = 12
const MAX_KEY_NAME = 100
const MAX_EXPIRY_DAYS = 3650
const DAY_MS = 24 * 60 * 60 * 1000

const invitationStatus = (i) => (i.revoked_at ? 'revoked' : i.used_by ? 'used' : 'pending')

/** Adds an API key directly (seeding and tests); gives the record and the full key. */
export function createApiKeyRecord(data, user, { name, expires_at = null, created_at, last_used_at = null } = {}) {
  const key = API_KEY_PREFIX + randomToken(24)
  const record = {
    id: crypto.randomUUID(),
    user_id: user.id,
    name,
    key_prefix: key.slice(0, SHOWN_PREFIX_LENGTH),
    key_hash: digest(key),
    created_at: created_at ?? new Date().toISOString(),
    last_used_at,
    expires_at,
  }
  data.apiKeys.push(record)
  return { record, key }
}

const shownKey = ({ id, name, key_prefix, created_at, last_used_at, expires_at }) => ({ id, name, key_prefix, created_at, last_used_at, expires_at })

export default {
  init(data) {
    data.devices ||= []
    data.invitations ||= []
    data.apiKeys ||= []
  },

  routes(app) {
    const { HttpError } = app
    const auth = { auth: true }

    /** The session the caller's access token belongs to. */
    function sessionOf(ctx) {
      const match = /^Bearer (\S+)$/.exec(ctx.req.headers.authorization ?? '')
      const claims = match ? verifyJwt(match[1], app.data.secret) : null
      return claims?.sid ? app.data.sessions.find((s) => s.id === claims.sid) ?? null : null
    }

    // A device is active while one of its sessions lasts.
    app.get(
      '/api/account/devices',
      (ctx) => {
        const current = sessionOf(ctx)?.device_id
        const live = new Set(app.data.sessions.filter((s) => s.user_id === ctx.user.id).map((s) => s.device_id))
        return app.data.devices
          .filter((d) => d.user_id === ctx.user.id && live.has(d.id))
          .sort((a, b) => (a.last_seen_at < b.last_seen_at ? 1 : -1))
          .map((d) => ({
            id: d.id,
            device_name: d.name,
            device_type: d.type,
            last_used_at: d.last_seen_at,
            is_current: d.id === current,
          }))
      },
      auth,
    )

    app.delete(
      '/api/account/devices/:id',
      (ctx) => {
        const device = app.data.devices.find((d) => d.id === ctx.params.id && d.user_id === ctx.user.id)
        if (!device) throw new HttpError(404, 'Device not found')
        app.data.sessions = app.data.sessions.filter((s) => s.device_id !== device.id)
        app.data.devices = app.data.devices.filter((d) => d !== device)
      },
      auth,
    )

    const ownInvitation = (user) => app.data.invitations.find((i) => i.created_by === user.id && i.from_user)
    const invitationReply = (ctx, i) => ({
      invitation: { status: invitationStatus(i), invite_code: i.code, used_at: i.used_at ?? null },
      invite_link: `http://${ctx.req.headers.host ?? 'localhost'}/register?invite=${encodeURIComponent(i.code)}`,
    })

    app.get(
      '/api/invitations/user/me',
      (ctx) => {
        const invitation = ownInvitation(ctx.user)
        if (!invitation) throw new HttpError(404, 'No invitation yet')
        return invitationReply(ctx, invitation)
      },
      auth,
    )

    // Each user may invite one person.
    app.post(
      '/api/invitations/user/',
      (ctx) => {
        if (ownInvitation(ctx.user)) throw new HttpError(409, 'You have already created an invitation')
        const invitation = {
          code: `QRN-${randomToken(4).toUpperCase()}`,
          created_by: ctx.user.id,
          from_user: true,
          used_by: null,
          used_at: null,
          revoked_at: null,
          created_at: app.now(),
        }
        app.data.invitations.push(invitation)
        return app.reply(201, invitationReply(ctx, invitation))
      },
      auth,
    )

    app.get(
      '/api/keys',
      (ctx) =>
        app.data.apiKeys
          .filter((k) => k.user_id === ctx.user.id)
          .sort((a, b) => (a.created_at < b.created_at ? 1 : -1))
          .map(shownKey),
      auth,
    )

    // The full key is in this answer only; the server keeps its digest.
    app.post(
      '/api/keys',
      (ctx) => {
        const { name, expires_in_days } = ctx.body ?? {}
        const trimmed = typeof name === 'string' ? name.trim() : ''
        if (!trimmed) throw new HttpError(400, 'Key name is required')
        if (trimmed.length > MAX_KEY_NAME) throw new HttpError(400, `Key name must be at most ${MAX_KEY_NAME} characters`)
        let expires_at = null
        if (expires_in_days !== undefined && expires_in_days !== null) {
          if (!Number.isInteger(expires_in_days) || expires_in_days < 1 || expires_in_days > MAX_EXPIRY_DAYS) {
            throw new HttpError(400, `expires_in_days must be a whole number from 1 to ${MAX_EXPIRY_DAYS}`)
          }
          expires_at = new Date(Date.now() + expires_in_days * DAY_MS).toISOString()
        }
        const { record, key } = createApiKeyRecord(app.data, ctx.user, { name: trimmed, expires_at })
        return app.reply(201, { ...shownKey(record), key })
      },
      auth,
    )

    app.delete(
      '/api/keys/:id',
      (ctx) => {
        const key = app.data.apiKeys.find((k) => k.id === ctx.params.id && k.user_id === ctx.user.id)
        if (!key) throw new HttpError(404, 'API key not found')
        app.data.apiKeys = app.data.apiKeys.filter((k) => k !== key)
      },
      auth,
    )
  },
}
