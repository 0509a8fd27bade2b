// Text written into Markdown must read back as the same text: besides what
// turndown escapes, a "<" can open raw HTML or an autolink, an "&" can
// start a character reference, and a heading's trailing "#"s would be taken
// for its closing sequence.

/** Extra escapes for a text run, applied after turndown's own. */
export function escapeMoreText(escaped: string): string {
  return (
    escaped
      .replace(/</g, '\\<')
      .replace(/&(?=#?[0-9A-Za-z]+;)/g, '\\&')
      // Plain addresses in the text stay text instead of becoming links.
      .replace(/([\w.+-])@(?=[\w-]+\.)/g, '$1\\@')
      .replace(/\b(https?|ftp):\/\//gi, '$1\\://')
      .replace(/\bwww\./gi, (m) => `${m.slice(0, 3)}\\.`)
      // "~" marks strikethrough; one already escaped (an odd run of "\\" before it) stays as it is.
      .replace(/(\\*)~/g, (m, slashes: string) => (slashes.length % 2 === 1 ? m : `${slashes}\\~`))
  )
}

/** A heading's text whose end would be read as the closing "#"s keeps them. */
export function headingText(content: string): string {
  return content.replace(/(^|[ \t])(#+)([ \t]*)$/, '$1\\$2$3')
}

/**
 * A link destination that reads back as the same address: the way back
 * takes it as written, without encoding it. One with spaces, angle brackets
 * or parentheses that do not pair goes between angle brackets.
 */
export function linkDestination(href: string): string {
  let depth = 0
  let paired = true
  for (const c of href) {
    if (c === '(') depth++
    else if (c === ')' && --depth < 0) paired = false
  }
  if (/[\s<>\u0000-\u001f]/.test(href) || !paired || depth !== 0) return `<${href.replace(/[\\<>&]/g, '\\$&')}>`
  return href.replace(/[\\()&]/g, '\\$&')
}

export function linkTitle(title: string): string {
  return title.replace(/[\\"]/g, '\\$&').replace(/&(?=#?[0-9A-Za-z]+;)/g, '\\&')
}

/** A table cell's text on one line, with its pipes escaped so the row keeps its cells. */
export function cellText(escapedText: string): string {
  return escapedText.replace(/\s+/g, ' ').trim().replace(/\|/g, '\\|')
}

/**
 * Markdown for people to read (an exported file): web addresses without the
 * escapes that keep them plain text inside the editor ("https\://",
 * "www\."), code left as it is. Read back, such an address becomes a link.
 */
export function readableAddresses(markdown: string): string {
  return markdown
    .split(/(```[\s\S]*?```|`[^`\n]*`)/)
    .map((part, i) =>
      i % 2 === 1 ? part : part.replace(/\b(https?|ftp)\\:\/\//gi, '$1://').replace(/\b(www)\\\./gi, '$1.'),
    )
    .join('')
}
