import { displayTitle } from './noteTitle'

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

interface SearchedNote {
  id: string
  title: string
  content?: string | null
  type: string
  parent_id: string | null
}

/** Text of note content for snippets: tags removed, character references as spaces. */
export function stripHtml(html: string): string {
  return html.replace(/<[^>]*>/g, '').replace(/&[^;]+;/g, ' ')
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

/**
 * The dialog's list for a server answer: notes only, title matches first
 * (each group in the answer's order), at most MAX_SEARCH_RESULTS. `query` is
 * the trimmed text that was searched; `localNotes` supplies notebook names.
 */
export function buildSearchResults(
  answer: readonly SearchedNote[],
  query: string,
  localNotes: readonly SearchedNote[],
): SearchResult[] {
  const folders = new Map(localNotes.filter((n) => n.type === 'folder').map((n) => [n.id, displayTitle(n.title)]))
  const q = query.toLowerCase()
  const results = answer
    .filter((n) => n.type === 'note')
    .map((n): SearchResult => {
      const text = stripHtml(n.content ?? '')
      return {
        id: n.id,
        title: displayTitle(n.title),
        snippet: searchSnippet(text, query),
        folderName: (n.parent_id !== null && folders.get(n.parent_id)) || '',
        _titleMatch: (n.title ?? '').toLowerCase().includes(q),
      }
    })
  return [...results.filter((r) => r._titleMatch), ...results.filter((r) => !r._titleMatch)].slice(0, MAX_SEARCH_RESULTS)
}

/** The selection after an arrow key: one step, wrapping at both ends. */
export function moveSelection(index: number, step: 1 | -1, count: number): number {
  if (count === 0) return index
  return (((index + step) % count) + count) % count
}
