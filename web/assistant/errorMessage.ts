/** The failure's own message, else the caller's fixed text. */
export function errorMessage(e: unknown, fallback: string): string {
  const message = typeof e === 'object' && e !== null ? (e as { message?: unknown }).message : undefined
  return typeof message === 'string' && message !== '' ? message : fallback
}
