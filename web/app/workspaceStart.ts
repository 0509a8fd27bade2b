// The moment a workspace's start is over: it has its note list and the page
// has been quiet for a moment after it. What the start can do without (the
// note page's code, the confirmation dialog, the UI library's theme) is
// loaded then, not among the workspace's first frames.

let settle = () => undefined as void
const settled = new Promise<void>((resolve) => (settle = resolve))

export function workspaceStartSettled(): Promise<void> {
  return settled
}

export function workspaceStartIsOver(): void {
  settle()
}
