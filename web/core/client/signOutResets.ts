// Page-wide state outside the auth store that a sign-out must reset (the
// assistant's chat and agent state). Its modules register their reset here
// when they load; the auth store runs them, in registration order, when it
// clears the sign-in, without knowing what they are.

type Reset = () => void

const resets: Reset[] = []

/** Registers a reset; the returned function removes it again. */
export function onSignOut(reset: Reset): () => void {
  resets.push(reset)
  return () => {
    const at = resets.indexOf(reset)
    if (at >= 0) resets.splice(at, 1)
  }
}

export function runSignOutResets(): void {
  for (const reset of [...resets]) {
    try {
      reset()
    } catch (e) {
      // One failing reset must not keep the sign-out from finishing.
      console.error('Sign-out reset failed:', e)
    }
  }
}
