// How a sign-out reaches the sign-in page. The router sits above the stores
// (its pages use them), so it hands its navigation down here when it is made
// instead of the stores importing it.

let navigate: (() => unknown) | null = null

export function setLoginNavigation(go: () => unknown): void {
  navigate = go
}

/** Goes to the sign-in page; does nothing before a router has been made. */
export function navigateToLogin(): unknown {
  return navigate?.()
}
