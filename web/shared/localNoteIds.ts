// A note made on this device before the server has taken it carries an id
// of the page's own, until the server's id replaces it everywhere. Anything
// that keeps an id for later (a link, a journal entry) must know which it has.
export const TEMP_ID_PREFIX = 'temp_'

export function isTempId(id: unknown): id is string {
  return typeof id === 'string' && id.startsWith(TEMP_ID_PREFIX)
}

export function newTempId(): string {
  return TEMP_ID_PREFIX + crypto.randomUUID()
}
