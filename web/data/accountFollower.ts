// Keeps a store on the signed-in account: when another account signs in, the
// store's state is reset to that account's data at once (the auth store's
// user is reactive), and again checked at the start of every action. An
// action holds on to what `bind` gave it; `isCurrent` tells it later whether
// its account is still the one on screen.
//
// Signing out does not move the store: a refused renewal signs out while the
// page is still up, and what the user does on it until it leaves (the
// editor's last save, a note made offline) belongs to the account it was
// made in and must land in that account's queue. Only the sign-in of another
// account moves the store away, and work that the previous account started
// still ends in the previous account's storage.
import { computed, watch } from 'vue'
import { accountData, type AccountData } from './accountData'
import { claimAccount } from './accountStorage'
import { isUsableId } from './noteRecords'

/** The account of a client that has no sign-in: one, unnamed. */
const UNNAMED_ACCOUNT = 'local'

export function accountFrom(currentAccount: (() => string | null) | undefined): string | null {
  if (!currentAccount) return UNNAMED_ACCOUNT
  const id = currentAccount()
  return isUsableId(id) ? id : null
}

export interface Bound {
  epoch: number
  /** The account's storage; null while nobody is signed in. */
  data: AccountData | null
}

export function followAccount(
  currentAccount: (() => string | null) | undefined,
  onSwitch: (data: AccountData | null) => void,
  onSignOut?: () => void,
) {
  let account: string | null | undefined
  let bound: Bound = { epoch: 0, data: null }

  function bind(): Bound {
    const next = accountFrom(currentAccount)
    if (next === null && account !== undefined && account !== null) return bound
    if (next !== account) {
      account = next
      if (next !== null) claimAccount(next)
      bound = { epoch: bound.epoch + 1, data: next === null ? null : accountData(next) }
      onSwitch(bound.data)
    }
    return bound
  }

  watch(
    computed(() => accountFrom(currentAccount)),
    (next) => {
      if (next === null) onSignOut?.()
      bind()
    },
    { flush: 'sync' },
  )

  return {
    bind,
    isCurrent: (b: Bound) => b.epoch === bound.epoch,
    /** False while nobody is signed in: requests would only be refused. */
    signedIn: () => accountFrom(currentAccount) !== null,
  }
}
