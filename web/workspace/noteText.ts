// The text of note content for excerpts and search snippets. It runs in the
// search worker too, where there is no DOM, and on untrusted content, so it
// is a plain scan of the text: nothing is parsed into a document, nothing
// loads.

/**
 * Tags that sit inside a line of text. Any other tag (a paragraph, a heading,
 * a list item, a table cell, a line break, an image) ends a block, and the
 * text on either side of it must not run together.
 */
const INLINE_TAGS = new Set([
  'a', 'abbr', 'b', 'bdi', 'bdo', 'cite', 'code', 'data', 'del', 'dfn', 'em', 'font', 'i', 'ins', 'kbd', 'label',
  'mark', 'q', 's', 'samp', 'small', 'span', 'strike', 'strong', 'sub', 'sup', 'time', 'u', 'var',
])

const TAG = /<(?:\/?([A-Za-z][A-Za-z0-9-]*))?[^>]*>/g

/**
 * Content as one line of text: a block boundary becomes a space, an inline
 * tag goes without one (a word with a bold letter stays one word), every
 * character reference becomes a space, and white space is collapsed.
 */
export function noteText(html: string | null | undefined): string {
  if (!html) return ''
  return html
    .replace(TAG, (_tag, name: string | undefined) => (name !== undefined && INLINE_TAGS.has(name.toLowerCase()) ? '' : ' '))
    .replace(/&[^;]+;/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
}
