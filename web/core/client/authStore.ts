// The `auth` store: the signed-in user and the two tokens, kept across
// restarts (tokens in the credential store, the user in local storage),
// renewed before they expire. The desktop layer hands in how to send a
// request, where the tokens live, how to reach the sign-in page and which
// device this is.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { bearerHeaders, type Headers } from './apiClient'
import { errorStatus } from './httpError'
import { decodeJwtExpiry } from './jwtExpiry'
import { runSignOutResets } from './signOutResets'
import { storeSlot } from './storeSlot'
import { storedTokenServer, TOKEN_SERVER_KEY } from './tokenServer'

export { decodeJwtExpiry }

export const TOKEN_REFRESH_LEAD_MS = 120_000
export const SIGN_IN_TIMEOUT_MS = 15_000
export const USER_KEY = 'user'

export interface User {
  id: string
  email: string
  display_name: string | null
  email_verified_at: string | null
  [field: string]: unknown
}

export interface AuthResponse {
  access_token: string
  refresh_token?: string
  user: User
}

export interface RegisterFields {
  email: string
  password: string
  display_name?: string
  invite_code: string
}

export interface AuthRequestOptions {
  /** GET when absent. */
  method?: string
  headers?: Headers
  body?: unknown
  /** The server origin to send to; the one set now when absent. */
  server?: string
}

export type AuthRequest = <T = unknown>(path: string, options?: AuthRequestOptions, timeoutMs?: number) => Promise<T>

export type TokenEntry = 'access_token' | 'refresh_token'

/**
 * What went wrong with the credential store, for the user to hear:
 * `unreadable`, a saved sign-in could not be read (its keyring stayed
 * locked); `unsaved`, the sign-in of this run could not be stored.
 */
export type KeyringProblem = 'unreadable' | 'unsaved' | null

export interface TokenStorage {
  readToken(entry: TokenEntry): Promise<string | null>
  writeToken(entry: TokenEntry, value: string): Promise<void>
  removeToken(entry: TokenEntry): Promise<void>
}

export interface AuthStoreDeps {
  request: AuthRequest
  navigateToLogin: () => unknown
  device: { name: string; type: string }
  tokens: TokenStorage
  /**
   * The server origin a sign-in is sent to now. When given, the tokens are
   * bound to the server that issued them: every request that carries them
   * goes there, wherever the address setting points meanwhile.
   */
  serverOrigin?: () => string
}

// setTimeout fires at once for delays beyond this; longer waits re-arm.
const MAX_TIMER_DELAY_MS = 2 ** 31 - 1

/** Refused with this when the sign-in was cleared while a renewal was on its way. */
export const SIGNED_OUT_MESSAGE = 'Signed out'

/** A reply that cannot be stored as a sign-in is refused before anything changes. */
function checkAuthResponse(reply: unknown): AuthResponse {
  const r = reply as Partial<AuthResponse> | null
  const ok =
    typeof r === 'object' &&
    r !== null &&
    typeof r.access_token === 'string' &&
    r.access_token !== '' &&
    (r.refresh_token === undefined || r.refresh_token === null || typeof r.refresh_token === 'string') &&
    typeof r.user === 'object' &&
    r.user !== null
  if (!ok) throw new Error('Unexpected reply from the server')
  return r as AuthResponse
}

function readStoredUser(): User | null {
  const text = localStorage.getItem(USER_KEY)
  if (text === null) return null
  try {
    const user: unknown = JSON.parse(text)
    return typeof user === 'object' && user !== null ? (user as User) : null
  } catch {
    return null
  }
}

function defineAuthStore(deps: AuthStoreDeps) {
  return defineStore('auth', () => {
    const user = ref<User | null>(null)
    const accessToken = ref<string | null>(null)
    const refreshToken = ref<string | null>(null)
    // The server that issued the tokens; null while signed out (or unbound).
    const server = ref<string | null>(null)
    // The store may ask the user to unlock a keyring first, and take long.
    const readingKeyring = ref(false)
    const keyringProblem = ref<KeyringProblem>(null)

    const isAuthenticated = computed(() => typeof accessToken.value === 'string' && accessToken.value !== '')
    const isEmailVerified = computed(() => Boolean(user.value?.email_verified_at))

    // One of each per page (this store is made once per page).
    let refreshTimer: ReturnType<typeof setTimeout> | null = null
    let renewal: Promise<void> | null = null
    // The one start of the page: later callers wait for the same reading.
    let initRun: Promise<void> | null = null
    // Bumped by every sign-in and sign-out, so that late answers of an
    // earlier state can tell they are stale.
    let epoch = 0

    const deviceFields = () => ({ device_name: deps.device.name, device_type: deps.device.type })

    function _authHeaders(): Headers {
      return bearerHeaders(accessToken.value)
    }

    function _clearTimers(): void {
      if (refreshTimer !== null) clearTimeout(refreshTimer)
      refreshTimer = null
    }

    function _scheduleTokenRefresh(afterRenewal = false): void {
      _clearTimers()
      const token = accessToken.value
      if (!token) return
      const expiry = decodeJwtExpiry(token)
      if (expiry === null) return
      const remaining = expiry - Date.now()
      let delay = Math.max(remaining - TOKEN_REFRESH_LEAD_MS, 0)
      if (afterRenewal && delay === 0) {
        // A fresh token that already looks expired means this clock is ahead
        // of the server's: renewing again would loop. The next 401 renews.
        if (remaining <= 0) return
        // A server whose tokens live shorter than the lead would otherwise
        // be asked again at once after every renewal; renew half-way instead.
        delay = remaining / 2
      }
      if (delay > MAX_TIMER_DELAY_MS) {
        refreshTimer = setTimeout(() => _scheduleTokenRefresh(), MAX_TIMER_DELAY_MS)
        return
      }
      refreshTimer = setTimeout(() => {
        refreshTimer = null
        refresh().catch(() => undefined)
      }, delay)
    }

    function updateUser(next: User): void {
      user.value = next
      localStorage.setItem(USER_KEY, JSON.stringify(next))
    }

    // The credential store may refuse (locked, missing). The page keeps its
    // state and says so without naming the token.
    async function storeTokens(access: string, refreshText: string): Promise<void> {
      const results = await Promise.allSettled([
        deps.tokens.writeToken('access_token', access),
        deps.tokens.writeToken('refresh_token', refreshText),
      ])
      if (results.some((r) => r.status === 'rejected')) {
        console.error('The credential store refused the sign-in tokens; the sign-in lasts until the page closes.')
        keyringProblem.value = 'unsaved'
      } else {
        keyringProblem.value = null
      }
    }

    async function setAuth(reply: AuthResponse, issuer: string | null = null, afterRenewal = false): Promise<void> {
      epoch += 1
      accessToken.value = reply.access_token
      refreshToken.value = reply.refresh_token ?? null
      user.value = reply.user
      server.value = issuer
      if (issuer) localStorage.setItem(TOKEN_SERVER_KEY, issuer)
      else localStorage.removeItem(TOKEN_SERVER_KEY)
      const stored = storeTokens(reply.access_token, reply.refresh_token ?? '')
      localStorage.setItem(USER_KEY, JSON.stringify(reply.user))
      _scheduleTokenRefresh(afterRenewal)
      await stored
    }

    async function clearAuth(): Promise<void> {
      epoch += 1
      renewal = null
      accessToken.value = null
      refreshToken.value = null
      user.value = null
      server.value = null
      keyringProblem.value = null
      _clearTimers()
      runSignOutResets()
      const results = await Promise.allSettled([
        deps.tokens.removeToken('access_token'),
        deps.tokens.removeToken('refresh_token'),
      ])
      localStorage.removeItem(USER_KEY)
      if (results.some((r) => r.status === 'rejected')) {
        // Tokens left behind stay bound to their server: the record goes
        // only with them.
        console.error('The credential store refused to remove the sign-in tokens.')
      } else {
        localStorage.removeItem(TOKEN_SERVER_KEY)
      }
    }

    function init(): Promise<void> {
      initRun ??= readStoredSignIn()
      return initRun
    }

    /** Reads the saved sign-in again, after the store could not give it (a keyring left locked). */
    function retryStoredSignIn(): Promise<void> {
      if (readingKeyring.value && initRun) return initRun
      initRun = readStoredSignIn()
      return initRun
    }

    async function readStoredSignIn(): Promise<void> {
      const startedAt = epoch
      let access: string | null
      let refreshText: string | null
      readingKeyring.value = true
      try {
        ;[access, refreshText] = await Promise.all([
          deps.tokens.readToken('access_token'),
          deps.tokens.readToken('refresh_token'),
        ])
      } catch {
        // Unreadable tokens count as signed out; nothing stored is touched,
        // so a credential store that comes back brings the sign-in back.
        console.error('The credential store refused to read the sign-in tokens; starting signed out.')
        if (epoch === startedAt) keyringProblem.value = 'unreadable'
        return
      } finally {
        readingKeyring.value = false
      }
      // A sign-in made while the store was being read wins over what it held.
      if (epoch !== startedAt) return
      keyringProblem.value = null
      accessToken.value = access
      refreshToken.value = refreshText
      user.value = readStoredUser()
      if (!accessToken.value) return
      server.value = storedTokenServer()
      if (!server.value && deps.serverOrigin) {
        // Tokens kept from before servers were recorded came from the one set now.
        server.value = deps.serverOrigin()
        localStorage.setItem(TOKEN_SERVER_KEY, server.value)
      }
      const expiry = decodeJwtExpiry(accessToken.value)
      if (expiry !== null && expiry <= Date.now()) {
        await refresh().catch(() => undefined)
      } else {
        _scheduleTokenRefresh()
      }
    }

    /** Where a sign-in goes now; its tokens belong to that server. */
    const signInServer = (): string | null => deps.serverOrigin?.() ?? null
    const to = (target: string | null) => (target ? { server: target } : {})

    async function login(email: string, password: string): Promise<void> {
      const issuer = signInServer()
      const reply = await deps.request<AuthResponse>(
        '/api/auth/login',
        { method: 'POST', body: { email, password, ...deviceFields() }, ...to(issuer) },
        SIGN_IN_TIMEOUT_MS,
      )
      await setAuth(checkAuthResponse(reply), issuer)
    }

    async function register(fields: RegisterFields): Promise<void> {
      const body: Record<string, string> = { email: fields.email, password: fields.password }
      if (fields.display_name !== undefined) body.display_name = fields.display_name
      body.invite_code = fields.invite_code
      const issuer = signInServer()
      const reply = await deps.request<AuthResponse>(
        '/api/auth/register',
        { method: 'POST', body: { ...body, ...deviceFields() }, ...to(issuer) },
        SIGN_IN_TIMEOUT_MS,
      )
      await setAuth(checkAuthResponse(reply), issuer)
    }

    function refresh(): Promise<void> {
      if (!refreshToken.value) return Promise.reject(new Error('No refresh token'))
      if (renewal) return renewal
      const startedAt = epoch
      // The refresh token goes only to the server that issued it.
      const issuer = server.value
      let current: Promise<void> | null = null
      current = (async () => {
        try {
          const reply = await deps.request<AuthResponse>('/api/auth/refresh', {
            method: 'POST',
            body: { refresh_token: refreshToken.value, ...deviceFields() },
            ...to(issuer),
          })
          // Signed out (or in again) meanwhile: the late answer is dropped.
          if (epoch !== startedAt) throw new Error(SIGNED_OUT_MESSAGE)
          await setAuth(checkAuthResponse(reply), issuer, true)
        } catch (e) {
          const status = errorStatus(e)
          if (epoch === startedAt && (status === 401 || status === 403)) await clearAuth()
          throw e
        } finally {
          if (renewal === current) renewal = null
        }
      })()
      renewal = current
      return current
    }

    async function logout(): Promise<void> {
      await clearAuth()
      await deps.navigateToLogin()
    }

    const signedIn = <T>(path: string, method: string, body?: unknown) =>
      deps.request<T>(path, { method, headers: _authHeaders(), ...(body === undefined ? {} : { body }), ...to(server.value) })

    async function updateEmail(fields: { new_email: string; password: string }): Promise<void> {
      updateUser(await signedIn<User>('/api/auth/email', 'PUT', fields))
    }

    async function updatePassword(fields: { current_password: string; new_password: string }): Promise<void> {
      await signedIn('/api/auth/password', 'PUT', fields)
    }

    async function updateProfile(fields: { display_name: string | null }): Promise<void> {
      updateUser(await signedIn<User>('/api/auth/profile', 'PUT', fields))
    }

    async function fetchMe(): Promise<void> {
      updateUser(await signedIn<User>('/api/auth/me', 'GET'))
    }

    async function resendVerification(): Promise<void> {
      await signedIn('/api/auth/resend-verification', 'POST')
    }

    async function deleteAccount(password: string): Promise<void> {
      await signedIn('/api/auth/account', 'DELETE', { password })
    }

    return {
      user,
      accessToken,
      refreshToken,
      server,
      readingKeyring,
      keyringProblem,
      isAuthenticated,
      isEmailVerified,
      init,
      retryStoredSignIn,
      setAuth,
      clearAuth,
      login,
      register,
      refresh,
      logout,
      updateUser,
      _authHeaders,
      updateEmail,
      updatePassword,
      updateProfile,
      fetchMe,
      resendVerification,
      deleteAccount,
      _scheduleTokenRefresh,
      _clearTimers,
    }
  })
}

export type AuthStoreHook = ReturnType<typeof defineAuthStore>
export type AuthStore = ReturnType<AuthStoreHook>

const slot = storeSlot(defineAuthStore, 'Auth store belum dibuat — panggil createAuthStore(deps) saat startup client')

/** Defines the `auth` store with its dependencies and keeps its hook as the page's. */
export const createAuthStore: (deps: AuthStoreDeps) => AuthStoreHook = slot.create
export const getAuthStore: () => AuthStore = slot.get
/** The hook components call in their set-up: the store of the hook made at start-up. */
export const useAuthStore: () => AuthStore = slot.get
