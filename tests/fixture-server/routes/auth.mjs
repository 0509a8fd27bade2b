// Accounts and sessions: sign-in, registration with invite codes, token
// refresh with rotation, the current user, account changes, e-mail
// verification and password reset. Mail is not sent: it lands in
// data.outbox, where tests (and a person trying the program) can read the
// links and tokens.
import { checkPassword, digest, hashPassword, randomToken } from '../security.mjs'

export const DEMO_EMAIL = 'demo@quorin.test'
export const DEMO_PASSWORD = 'demo1234'
export const DEMO_INVITE_CODES = ['WELCOME-QUORIN', 'DEMO-INVITE-2', 'DEMO-INVITE-3']

const RESET_TOKEN_TTL_MS = 60 * 60 * 1000
const MIN_PASSWORD = 6

const normalEmail = (email) => String(email ?? '').trim().toLowerCase()
const isEmail = (email) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)

export function findUserByEmail(data, email) {
  const wanted = normalEmail(email)
  return data.users.find((u) => u.email === wanted) ?? null
}

/** Adds a user directly (seeding and tests). */
export function createUser(data, { email, password, display_name = null, verified = true, id } = {}) {
  const now = new Date().toISOString()
  const user = {
    id: id ?? crypto.randomUUID(),
    email: normalEmail(email),
    display_name,
    email_verified_at: verified ? now : null,
    password_hash: hashPassword(password),
    created_at: now,
    updated_at: now,
  }
  data.users.push(user)
  return user
}

/** Adds an unused invite code (seeding and tests). */
export function createInvitation(data, code, created_by = null) {
  const invitation = { code, created_by, used_by: null, used_at: null, created_at: new Date().toISOString() }
  data.invitations.push(invitation)
  return invitation
}

function required(body, ...fields) {
  for (const field of fields) {
    if (typeof body?.[field] !== 'string' || body[field] === '') {
      throw new Error(`${field} is required`)
    }
  }
}

function checkNewPassword(app, password) {
  if (typeof password !== 'string' || password.length < MIN_PASSWORD) {
    throw new app.HttpError(400, `Password must be at least ${MIN_PASSWORD} characters`)
  }
}

export default {
  init(data) {
    data.invitations ||= []
    data.devices ||= []
    data.resetTokens ||= []
    data.outbox ||= []
  },

  seed(data) {
    const demo = createUser(data, { email: DEMO_EMAIL, password: DEMO_PASSWORD, display_name: 'Demo User' })
    for (const code of DEMO_INVITE_CODES) createInvitation(data, code, demo.id)
  },

  routes(app) {
    const { HttpError } = app
    const body = (ctx, ...fields) => {
      try {
        required(ctx.body, ...fields)
      } catch (e) {
        throw new HttpError(400, e.message)
      }
      return ctx.body
    }

    /** A new session on a device: an access token and a refresh token. */
    function openSession(user, { device_name, device_type }) {
      const data = app.data
      const now = app.now()
      const device = {
        id: app.newId(),
        user_id: user.id,
        name: typeof device_name === 'string' && device_name ? device_name : 'Unknown device',
        type: typeof device_type === 'string' && device_type ? device_type : 'unknown',
        created_at: now,
        last_seen_at: now,
      }
      data.devices.push(device)
      const refresh_token = randomToken()
      const session = {
        id: app.newId(),
        user_id: user.id,
        device_id: device.id,
        token_hash: digest(refresh_token),
        used_hashes: [],
        expires_at: Date.now() + app.config.refreshTtlSeconds * 1000,
        created_at: now,
      }
      data.sessions.push(session)
      return { access_token: app.issueAccessToken(user, session.id), refresh_token, user: app.publicUser(user) }
    }

    function endSessions(userId) {
      const data = app.data
      data.sessions = data.sessions.filter((s) => s.user_id !== userId)
    }

    app.post('/api/auth/login', (ctx) => {
      const { email, password } = body(ctx, 'email', 'password')
      const user = findUserByEmail(app.data, email)
      if (!user || !checkPassword(password, user.password_hash)) throw new HttpError(401, 'Invalid email or password')
      return openSession(user, ctx.body)
    })

    app.get('/api/invitations/validate', (ctx) => {
      const code = ctx.query.get('code') ?? ''
      const invitation = app.data.invitations.find((i) => i.code === code)
      return { valid: Boolean(invitation && !invitation.used_by && !invitation.revoked_at) }
    })

    app.post('/api/auth/register', (ctx) => {
      const { email, password } = body(ctx, 'email', 'password')
      const code = ctx.body.invite_code
      if (typeof code !== 'string' || code.trim() === '') throw new HttpError(400, 'Invite code is required')
      const invitation = app.data.invitations.find((i) => i.code === code.trim())
      if (!invitation || invitation.used_by || invitation.revoked_at) throw new HttpError(400, 'Invalid or already used invite code')
      if (!isEmail(normalEmail(email))) throw new HttpError(400, 'Invalid email address')
      checkNewPassword(app, password)
      if (findUserByEmail(app.data, email)) throw new HttpError(409, 'Email already registered')
      const name = ctx.body.display_name
      const user = createUser(app.data, {
        email,
        password,
        display_name: typeof name === 'string' && name.trim() ? name.trim() : null,
        verified: false,
      })
      invitation.used_by = user.id
      invitation.used_at = app.now()
      app.data.outbox.push({ to: user.email, kind: 'verify-email', token: randomToken(16), sent_at: app.now() })
      return app.reply(201, openSession(user, ctx.body))
    })

    // Rotation: each refresh token works once. Presenting one that was
    // already rotated away means it leaked, so the whole session ends.
    app.post('/api/auth/refresh', (ctx) => {
      const { refresh_token } = body(ctx, 'refresh_token')
      const data = app.data
      const hash = digest(refresh_token)
      const reused = data.sessions.find((s) => s.used_hashes.includes(hash))
      if (reused) {
        data.sessions = data.sessions.filter((s) => s !== reused)
        throw new HttpError(401, 'Refresh token already used')
      }
      const session = data.sessions.find((s) => s.token_hash === hash)
      if (!session || session.expires_at <= Date.now()) throw new HttpError(401, 'Invalid or expired refresh token')
      const user = app.findUser(session.user_id)
      if (!user) throw new HttpError(403, 'Account no longer exists')
      const next = randomToken()
      session.used_hashes.push(session.token_hash)
      session.token_hash = digest(next)
      session.expires_at = Date.now() + app.config.refreshTtlSeconds * 1000
      const device = data.devices.find((d) => d.id === session.device_id)
      if (device) device.last_seen_at = app.now()
      return { access_token: app.issueAccessToken(user, session.id), refresh_token: next, user: app.publicUser(user) }
    })

    app.get('/api/auth/me', (ctx) => app.publicUser(ctx.user), { auth: true })

    app.put(
      '/api/auth/profile',
      (ctx) => {
        const name = ctx.body?.display_name
        if (name !== null && typeof name !== 'string') throw new HttpError(400, 'display_name must be text')
        ctx.user.display_name = name && name.trim() ? name.trim() : null
        ctx.user.updated_at = app.now()
        return app.publicUser(ctx.user)
      },
      { auth: true },
    )

    app.put(
      '/api/auth/email',
      (ctx) => {
        const { new_email, password } = body(ctx, 'new_email', 'password')
        if (!checkPassword(password, ctx.user.password_hash)) throw new HttpError(401, 'Incorrect password')
        if (!isEmail(normalEmail(new_email))) throw new HttpError(400, 'Invalid email address')
        const other = findUserByEmail(app.data, new_email)
        if (other && other.id !== ctx.user.id) throw new HttpError(409, 'Email already registered')
        ctx.user.email = normalEmail(new_email)
        ctx.user.email_verified_at = null
        ctx.user.updated_at = app.now()
        app.data.outbox.push({ to: ctx.user.email, kind: 'verify-email', token: randomToken(16), sent_at: app.now() })
        return app.publicUser(ctx.user)
      },
      { auth: true },
    )

    app.put(
      '/api/auth/password',
      (ctx) => {
        const { current_password, new_password } = body(ctx, 'current_password', 'new_password')
        if (!checkPassword(current_password, ctx.user.password_hash)) throw new HttpError(400, 'Current password is incorrect')
        checkNewPassword(app, new_password)
        ctx.user.password_hash = hashPassword(new_password)
        ctx.user.updated_at = app.now()
        return { message: 'Password updated' }
      },
      { auth: true },
    )

    app.post(
      '/api/auth/resend-verification',
      (ctx) => {
        if (ctx.user.email_verified_at) throw new HttpError(400, 'Email already verified')
        app.data.outbox.push({ to: ctx.user.email, kind: 'verify-email', token: randomToken(16), sent_at: app.now() })
        return { message: 'Verification email sent' }
      },
      { auth: true },
    )

    app.delete(
      '/api/auth/account',
      (ctx) => {
        const { password } = body(ctx, 'password')
        if (!checkPassword(password, ctx.user.password_hash)) throw new HttpError(400, 'Incorrect password')
        const data = app.data
        const id = ctx.user.id
        endSessions(id)
        data.devices = data.devices.filter((d) => d.user_id !== id)
        data.users = data.users.filter((u) => u.id !== id)
      },
      { auth: true },
    )

    // The same answer whether or not the address is known.
    app.post('/api/auth/forgot-password', (ctx) => {
      const { email } = body(ctx, 'email')
      const user = findUserByEmail(app.data, email)
      if (user) {
        const token = randomToken(24)
        app.data.resetTokens.push({ token_hash: digest(token), user_id: user.id, expires_at: Date.now() + RESET_TOKEN_TTL_MS })
        app.data.outbox.push({ to: user.email, kind: 'reset-password', token, sent_at: app.now() })
      }
      return { message: 'If an account with that email exists, a reset link has been sent' }
    })

    app.post('/api/auth/reset-password', (ctx) => {
      const { token, new_password } = body(ctx, 'token', 'new_password')
      const data = app.data
      const hash = digest(token)
      const entry = data.resetTokens.find((t) => t.token_hash === hash && t.expires_at > Date.now())
      const user = entry && app.findUser(entry.user_id)
      if (!user) throw new HttpError(400, 'Invalid or expired reset token')
      checkNewPassword(app, new_password)
      user.password_hash = hashPassword(new_password)
      user.updated_at = app.now()
      data.resetTokens = data.resetTokens.filter((t) => t.user_id !== user.id)
      // Whoever held the old password loses the sessions it opened.
      endSessions(user.id)
      return { message: 'Password reset successfully' }
    })
  },
}
