import { isAllowedUri } from '@tiptap/extension-link'

const MAX_SHOWN = 50

/** The address as the tooltip shows it: whole up to 50 characters, else its first 47 and "...". */
export function shortenAddress(href: string): string {
  return href.length <= MAX_SHOWN ? href : `${href.slice(0, MAX_SHOWN - 3)}...`
}

/**
 * Whether an address may be opened from the editor: the link schemes the
 * editor keeps (http, mailto and the like) or an address without a scheme;
 * never `javascript:`, `data:` or other script-capable schemes.
 */
export function isOpenableAddress(href: string): boolean {
  return !!href.trim() && !!isAllowedUri(href)
}

export interface AnchorPlace {
  top: number
  left: number
}

/** The tooltip's place relative to the editor wrapper: 4 px under the anchor, never left of the wrapper. */
export function tooltipPlace(anchor: { bottom: number; left: number }, wrap: { top: number; left: number }): AnchorPlace {
  return { top: anchor.bottom - wrap.top + 4, left: Math.max(0, anchor.left - wrap.left) }
}
