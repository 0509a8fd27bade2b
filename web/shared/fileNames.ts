// Names that a file can be saved under. A note's title or an uploaded
// file's name is text the user (or another device) wrote: "Q1/Q2 plan"
// would name a folder and a file, a control character cannot be typed back,
// and a name longer than the file system allows fails only at the write.

const MAX_CHARS = 150
// File systems take 255 bytes per name; a title in a script of three-byte
// characters passes that long before 150 characters.
const MAX_BYTES = 240
const MAX_EXTENSION = 16
// What a name on this system cannot hold (the path separator, NUL) or
// should not (control characters).
const UNSAFE = /[\u0000-\u001f\u007f-\u009f/]/g
// Invisible format characters (direction overrides and isolates, zero-width
// characters): "invoice\u202Efdp.desktop" reads as a PDF and is a launcher.
const FORMAT = /\p{Cf}/gu

const utf8 = new TextEncoder()

function clean(text: string): string {
  // Not hidden, not home-relative (a save dialog reads a leading "~" as the
  // home folder), and no trailing dot or space, which some file systems drop.
  return text.replace(FORMAT, '').replace(UNSAFE, '_').replace(/^[\s.~]+|[\s.]+$/g, '')
}

// Shortens the stem (whole characters) until stem and extension fit.
function fit(stem: string, extension: string): string {
  const all = Array.from(stem)
  const chars = all.slice(0, Math.max(1, MAX_CHARS - extension.length))
  while (chars.length > 1 && utf8.encode(chars.join('') + extension).length > MAX_BYTES) chars.pop()
  if (chars.length === all.length) return stem + extension
  // A cut that ends in spaces or dots would leave them before the extension.
  return (chars.join('').replace(/[\s.]+$/, '') || chars[0]) + extension
}

/**
 * `name` made fit to save a file under: unsafe characters become "_",
 * invisible format characters go, leading dots, spaces and "~" go, trailing
 * dots and spaces too, and a long name is shortened,
 * keeping its extension. `fallback` stands for a name with nothing left.
 * With `extension` (without the dot), `name` is the part before it.
 */
export function safeFileName(name: string, fallback: string, extension?: string): string {
  if (extension !== undefined) return fit(clean(name) || fallback, `.${extension}`)
  const whole = clean(name) || fallback
  const dot = whole.lastIndexOf('.')
  const ext = dot > 0 && whole.length - dot <= MAX_EXTENSION ? whole.slice(dot) : ''
  return fit(ext ? whole.slice(0, dot) : whole, ext)
}
