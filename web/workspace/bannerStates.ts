// Which of its texts each banner of the main column shows, if any.

export type ConnectionBanner = 'reconnected' | 'reconnecting' | 'offline' | null

/** "Reconnected" wins over being offline; "reconnecting" is offline with a probe running. */
export function connectionBanner(state: { reconnected: boolean; offline: boolean; reconnecting: boolean }): ConnectionBanner {
  if (state.reconnected) return 'reconnected'
  if (!state.offline) return null
  return state.reconnecting ? 'reconnecting' : 'offline'
}

export interface UpdateState {
  updateAvailable: boolean
  dismissed: boolean
  installing: boolean
  downloaded: boolean
  downloading: boolean
  downloadProgress: number
  latestVersion: string
}

export type UpdateBanner =
  | { kind: 'installing' }
  | { kind: 'downloaded' }
  | { kind: 'downloading'; percent: number }
  | { kind: 'offer'; version: string }
  | null

export function updateBanner(s: UpdateState): UpdateBanner {
  if (!s.updateAvailable || s.dismissed) return null
  if (s.installing) return { kind: 'installing' }
  if (s.downloaded) return { kind: 'downloaded' }
  if (s.downloading) return { kind: 'downloading', percent: s.downloadProgress }
  return { kind: 'offer', version: s.latestVersion }
}
