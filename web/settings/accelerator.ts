// The shortcut recorder's rule: a key event becomes the accelerator text the
// shell registers ("Ctrl+Shift+K", "Ctrl+Space", "Super+Up"). Named keys
// come from the table the shell's parser is built from, so every name
// written here is one the shell knows.
import keyTable from '../../shell/buildInputs/keyNames.json'

export const DEFAULT_QUICK_NOTE_SHORTCUT = 'Ctrl+Space'

export interface KeyEventLike {
  key: string
  ctrlKey: boolean
  altKey: boolean
  shiftKey: boolean
  metaKey: boolean
}

interface KeyRow {
  name: string
  keysym: string
  web?: string
  aliases?: string[]
}

export const KEY_TABLE: readonly KeyRow[] = (keyTable as { keys: KeyRow[] }).keys

/** The web view's key value -> the accelerator's name, where they differ ("ArrowUp" -> "Up"). */
const renamed = new Map(KEY_TABLE.filter((row) => row.web !== undefined).map((row) => [row.web!, row.name]))

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta'])

export function acceleratorKeyName(key: string): string {
  const named = renamed.get(key)
  if (named !== undefined) return named
  // One character, counted by code point so that "ä" or an emoji stays one.
  if ([...key].length === 1) return key.toUpperCase()
  return key
}

/**
 * The accelerator of a key event, or null while it is no shortcut yet: a lone
 * modifier hands the preview ("Ctrl+Shift+...") to `setPreview`; a key without
 * any modifier is ignored.
 */
export function toAccelerator(e: KeyEventLike, setPreview: (text: string) => void = () => {}): string | null {
  const modifiers: string[] = []
  if (e.ctrlKey) modifiers.push('Ctrl')
  if (e.altKey) modifiers.push('Alt')
  if (e.shiftKey) modifiers.push('Shift')
  if (e.metaKey) modifiers.push('Super')
  if (MODIFIER_KEYS.has(e.key)) {
    setPreview(`${modifiers.join('+')}+...`)
    return null
  }
  if (modifiers.length === 0) return null
  return [...modifiers, acceleratorKeyName(e.key)].join('+')
}
