// The user's consent to send note excerpts to the answering service, once
// per user and device. It is never removed, signing out included.
export const CONSENT_KEY_PREFIX = 'quorin_ai_deepseek_consent_v1'

export const consentKey = (userId: string) => `${CONSENT_KEY_PREFIX}:${userId}`

/** Whether the user consented on this device; storage that cannot be read counts as no. */
export function hasStoredConsent(userId: string): boolean {
  try {
    return localStorage.getItem(consentKey(userId)) === 'true'
  } catch {
    return false
  }
}

/** Stores the consent; a refusal is ignored (it then lasts as long as the view). */
export function storeConsent(userId: string): void {
  try {
    localStorage.setItem(consentKey(userId), 'true')
  } catch {
    // Kept in memory by the caller.
  }
}
