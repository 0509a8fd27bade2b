// The UI library's theme (its colour variables and each component's styles)
// is worked out from a large tree of tokens, which held the page's start for
// a long task. Nothing among the workspace's first frames is drawn by the
// library, so the theme is applied when something the library draws is
// about to show: a dialog, the sign-in page once it has drawn, or the
// moment the workspace's start is over.

let applier: (() => void) | null = null
let wanted = false

/** The UI library's set-up hands over how its theme is applied; it runs at once if it was already asked for. */
export function onUiThemeWanted(apply: () => void): void {
  applier = apply
  if (wanted) apply()
}

/** Applies the theme if it is not yet; call it before a component of the library mounts. */
export function applyUiTheme(): void {
  wanted = true
  applier?.()
}
