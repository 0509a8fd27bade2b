import type { NotePatch } from '@/data/noteRecords'
import { UNTITLED } from '@/shared/noteTitle'

/** The fields the page itself edits and sends. */
export type PagePatch = Pick<NotePatch, 'title' | 'content' | 'is_pinned'>

/**
 * A note nobody wrote in: no title (or the default one) and no text. Markup
 * alone (an empty paragraph, an image) does not count as text.
 */
export function isEmptyNote(title: string | null | undefined, content: string | null | undefined): boolean {
  const t = (title ?? '').trim()
  if (t !== '' && t !== UNTITLED) return false
  return (content ?? '').replace(/<[^>]*>/g, '').trim() === ''
}

/** A later value of a field replaces an earlier one; fields not given stay. */
export function mergePatch(into: PagePatch, patch: PagePatch): PagePatch {
  const merged: PagePatch = { ...into }
  for (const key of ['title', 'content', 'is_pinned'] as const) {
    if (patch[key] !== undefined) (merged as Record<string, unknown>)[key] = patch[key]
  }
  return merged
}

export function hasFields(patch: PagePatch): boolean {
  return Object.values(patch).some((v) => v !== undefined)
}

// Made on first use: this module is loaded at every start, and making a
// date format there held the page's first task while nothing shows a date.
let updatedFormat: Intl.DateTimeFormat | null = null
const UPDATED_FORMAT = () =>
  (updatedFormat ??= new Intl.DateTimeFormat('en-US', {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  }))

/** The time of the last change, as in "Mar 5, 2026, 09:07 AM"; empty for a missing or bad time. */
export function formatUpdatedAt(iso: string | null | undefined): string {
  if (!iso) return ''
  const at = new Date(iso)
  return Number.isNaN(at.getTime()) ? '' : UPDATED_FORMAT().format(at)
}
