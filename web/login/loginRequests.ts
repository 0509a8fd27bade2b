// The sign-in page's own requests, outside the API client: the invite check
// and the two password-reset requests. None carries a bearer header.
import { isRedirectAnswer, REDIRECT_REFUSED_MESSAGE } from '@/core/client/httpError'
import { apiUrl } from '@/core/desktop/serverBase'

export const RESET_REQUEST_TIMEOUT_MS = 15000

/** Whether the server takes the invite code; fails when it cannot tell. */
export async function validateInviteCode(code: string): Promise<boolean> {
  const response = await fetch(apiUrl(`/api/invitations/validate?code=${encodeURIComponent(code)}`))
  const reply: unknown = await response.json()
  return (reply as { valid?: unknown } | null)?.valid === true
}

async function postResetRequest(path: string, body: unknown, fallback: string): Promise<void> {
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), RESET_REQUEST_TIMEOUT_MS)
  try {
    const response = await fetch(apiUrl(path), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      signal: controller.signal,
      // A reset token (and the new password) go to the server asked, nowhere else.
      redirect: 'manual',
    })
    if (isRedirectAnswer(response)) throw new Error(REDIRECT_REFUSED_MESSAGE)
    if (response.status < 200 || response.status > 299) {
      let reply: unknown = {}
      try {
        reply = await response.json()
      } catch {
        // an unreadable body counts as empty
      }
      const text = (reply as { error?: unknown } | null)?.error
      throw new Error(typeof text === 'string' && text !== '' ? text : fallback)
    }
  } finally {
    clearTimeout(timer)
  }
}

export function sendResetLink(email: string): Promise<void> {
  return postResetRequest('/api/auth/forgot-password', { email }, 'Failed to send reset email')
}

export function resetPassword(token: string, newPassword: string): Promise<void> {
  return postResetRequest('/api/auth/reset-password', { token, new_password: newPassword }, 'Failed to reset password')
}
