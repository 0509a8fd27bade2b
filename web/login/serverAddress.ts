// The server address field of the sign-in page. No check of its form is
// made here; the transport refuses an address that is not http(s).
import { SERVER_URL_KEY } from '@/core/desktop/serverBase'

/** The field's text without surrounding spaces and without trailing "/". */
export function normaliseServerAddress(text: string): string {
  return text.trim().replace(/\/+$/, '')
}

/**
 * Stores the address when anything is left of it and gives what the field
 * should show: the stored form, or the text unchanged when nothing was stored.
 */
export function saveServerUrl(text: string): string {
  const address = normaliseServerAddress(text)
  if (!address) return text
  localStorage.setItem(SERVER_URL_KEY, address)
  return address
}
