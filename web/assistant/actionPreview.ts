// How the approval block names a proposed change and shows its fields.

const ACTION_LABELS: Record<string, string> = {
  create_note: 'Create note',
  update_note: 'Update note',
  move_note: 'Move note',
  delete_note: 'Delete note',
  add_tag: 'Add tag',
  remove_tag: 'Remove tag',
}

/** The label of a kind of change; unknown kinds keep their own name. */
export function actionLabel(tool: string): string {
  return Object.prototype.hasOwnProperty.call(ACTION_LABELS, tool) ? ACTION_LABELS[tool] : tool
}

export const PREVIEW_MAX = 160

/** A preview field's value: "—" for none, text as it is, else compact JSON; cut to 160 code units and "…". */
export function previewValue(value: unknown): string {
  let shown: string
  if (value === undefined || value === null) shown = '—'
  else if (typeof value === 'string') shown = value
  else {
    try {
      shown = JSON.stringify(value) ?? String(value)
    } catch {
      // A value JSON cannot write (a cycle) still gets a line.
      shown = String(value)
    }
  }
  return shown.length > PREVIEW_MAX ? `${shown.slice(0, PREVIEW_MAX)}…` : shown
}

/** "1 action", "2 actions", "0 actions". */
export function actionCount(count: number): string {
  return `${count} action${count === 1 ? '' : 's'}`
}
