import { displayTitle } from '@/shared/noteTitle'
import { noteText } from './noteText'

export const MAX_SEARCH_RESULTS = 20
const BEFORE_MATCH = 40
const AFTER_MATCH = 60
const LEADING_TEXT = 100

/** One hit of the search dialog. */
export interface SearchResult {
  id: string
  title: string
  snippet: string
  folderName: string
  /** The title contains the query; ranks the hit first. */
  _titleMatch: boolean
}

/** The fields of a note that a search result reads. */
export interface SearchedNote {
  id: string
  title: string
  content?: string | null
  type: string
  parent_id: string | null
}


/**
 * Text around the first match of the query (case-insensitive), with "..."
 * where it was cut; without a match, the start of the text.
 */
export function searchSnippet(text: string, query: string): string {
  const q = query.toLowerCase()
  const i = text.toLowerCase().indexOf(q)
  if (i >= 0) {
    const start = Math.max(0, i - BEFORE_MATCH)
    const end = Math.min(text.length, i + query.length + AFTER_MATCH)
    return `${start > 0 ? '...' : ''}${text.slice(start, end)}${end < text.length ? '...' : ''}`
  }
  if (!text) return ''
  return text.length > LEADING_TEXT ? `${text.slice(0, LEADING_TEXT)}...` : text
}

/** Text of note content for snippets: blocks apart, character references as spaces. */
export function stripHtml(html: string): string {
  return noteText(html)
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '')

/** A search answer's entry as a note, or null when it is no usable note. */
function answeredNote(raw: unknown): SearchedNote | null {
  const r = raw as Record<string, unknown> | null
  if (typeof r !== 'object' || r === null || typeof r.id !== 'string' || r.id === '' || r.type !== 'note') return null
  return { id: r.id, title: text(r.title), content: text(r.content), type: 'note', parent_id: typeof r.parent_id === 'string' ? r.parent_id : null }
}

/**
 * A hit as ranked from the answer alone, before the local list names its
 * notebook: what a worker hands back to the page for a large answer.
 */
export interface FoundNote {
  id: string
  title: string
  snippet: string
  parent_id: string | null
  _titleMatch: boolean
}

/**
 * The hits of a server answer: notes only, each id once, title matches
 * first (each group in the answer's order), at most MAX_SEARCH_RESULTS.
 * `query` is the trimmed text that was searched. A broad query can match
 * thousands of notes: the answer is walked once, only the notes that may be
 * shown are kept, and the walk ends as soon as enough title matches are
 * found; only the shown ones get a snippet. The page and the search worker
 * both rank with this, so a large answer shows what a small one would.
 */
export function rankSearchAnswer(answer: readonly unknown[], query: string): FoundNote[] {
  const q = query.toLowerCase()
  const seen = new Set<string>()
  const titled: SearchedNote[] = []
  const others: SearchedNote[] = []
  for (const raw of answer) {
    if (titled.length === MAX_SEARCH_RESULTS) break
    const id = (raw as { id?: unknown } | null)?.id
    if (typeof id !== 'string' || seen.has(id)) continue
    const n = answeredNote(raw)
    if (!n) continue
    seen.add(id)
    if (n.title.toLowerCase().includes(q)) titled.push(n)
    else if (others.length < MAX_SEARCH_RESULTS) others.push(n)
  }
  const shown = [...titled.map((n) => ({ n, titleMatch: true })), ...others.map((n) => ({ n, titleMatch: false }))].slice(0, MAX_SEARCH_RESULTS)
  return shown.map(({ n, titleMatch }) => ({
    id: n.id,
    title: displayTitle(n.title),
    snippet: searchSnippet(stripHtml(n.content ?? ''), query),
    parent_id: n.parent_id,
    _titleMatch: titleMatch,
  }))
}

/** The hits of a parsed answer; fails when the answer is no list. */
export function rankParsedAnswer(value: unknown, query: string): FoundNote[] {
  if (!Array.isArray(value)) throw new TypeError('The search answer is not a list')
  return rankSearchAnswer(value, query)
}

/** The dialog's results: the hits with the names of their notebooks from the local list. */
export function nameNotebooks(found: readonly FoundNote[], localNotes: readonly SearchedNote[]): SearchResult[] {
  const folders = new Map<string, string>()
  for (const n of localNotes) if (n.type === 'folder') folders.set(n.id, displayTitle(n.title))
  return found.map(({ parent_id, ...hit }) => ({ ...hit, folderName: (parent_id !== null && folders.get(parent_id)) || '' }))
}

/** The selection after an arrow key: one step, wrapping at both ends. */
export function moveSelection(index: number, step: 1 | -1, count: number): number {
  if (count === 0) return index
  return (((index + step) % count) + count) % count
}
