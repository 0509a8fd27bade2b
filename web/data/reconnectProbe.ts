// The reconnect probe: once a request found the server out of reach, the
// store is offline and asks the server's health every RECONNECT_INTERVAL_MS;
// the first answer ends the offline state, shows "reconnected" for a moment
// and catches up (the queue's replay, then the list).
import type { Bound } from './accountFollower'
import { probeHealth } from './healthProbe'
import type { FollowedAccount, NotesState } from './notesState'

export const RECONNECT_INTERVAL_MS = 10_000
export const RECONNECTED_SHOWN_MS = 3000

export interface ReconnectProbeParts {
  state: NotesState
  account: FollowedAccount
  /** The server origin, read when the probe runs. */
  getServerBase: () => string
  /** What runs once the server answers again. */
  catchUp: () => Promise<void>
}

export function reconnectProbe({ state, account, getServerBase, catchUp }: ReconnectProbeParts) {
  const { offline, reconnecting, reconnected } = state
  const { bind, isCurrent, signedIn } = account
  let probeTimer: ReturnType<typeof setInterval> | null = null
  let reconnectedTimer: ReturnType<typeof setTimeout> | null = null

  function _startReconnectInterval(): void {
    if (probeTimer !== null) return
    probeTimer = setInterval(() => void checkConnection(), RECONNECT_INTERVAL_MS)
  }

  function _stopReconnectInterval(): void {
    if (probeTimer !== null) clearInterval(probeTimer)
    if (reconnectedTimer !== null) clearTimeout(reconnectedTimer)
    probeTimer = null
    reconnectedTimer = null
  }

  function stopProbing(): void {
    _stopReconnectInterval()
    offline.value = false
    reconnecting.value = false
    reconnected.value = false
  }

  /** A request of the account found the server out of reach. */
  function goOffline(b: Bound): void {
    if (!isCurrent(b) || !signedIn()) return
    offline.value = true
    _startReconnectInterval()
  }

  async function checkConnection(): Promise<void> {
    const b = bind()
    if (!offline.value) return
    reconnecting.value = true
    let answers: boolean
    try {
      answers = await probeHealth(getServerBase())
    } catch {
      answers = false
    }
    if (!isCurrent(b)) return
    if (!answers) {
      reconnecting.value = false
      return
    }
    offline.value = false
    reconnecting.value = false
    reconnected.value = true
    _stopReconnectInterval()
    const caughtUp = catchUp()
    reconnectedTimer = setTimeout(() => {
      reconnectedTimer = null
      if (isCurrent(b)) reconnected.value = false
    }, RECONNECTED_SHOWN_MS)
    await caughtUp
  }

  return { goOffline, stopProbing, checkConnection, _startReconnectInterval, _stopReconnectInterval }
}
