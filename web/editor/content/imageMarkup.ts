// Image blocks carry their alignment in `data-alignment` and their width as
// a declaration of `style`; the margins in `style` do the actual aligning.

export type ImageAlignment = 'left' | 'center' | 'right'

const ALIGNMENTS: readonly string[] = ['left', 'center', 'right']

export function readImageAlignment(value: string | null | undefined): ImageAlignment {
  return value && ALIGNMENTS.includes(value) ? (value as ImageAlignment) : 'center'
}

/** The width in pixels from an image's `style`, or null for its natural width. */
export function readImageWidth(style: string | null | undefined): number | null {
  const m = /(?:^|;)\s*width\s*:\s*(\d+(?:\.\d+)?)px/i.exec(style ?? '')
  return m ? Number(m[1]) : null
}

const MARGINS: Record<ImageAlignment, string[]> = {
  left: ['margin-right:auto'],
  right: ['margin-left:auto'],
  center: ['margin-left:auto', 'margin-right:auto'],
}

/** The `style` written for an image with this alignment and width. */
export function imageStyle(alignment: ImageAlignment, width: number | null): string {
  const parts = [...MARGINS[alignment], 'display:block', 'max-width:100%']
  if (width !== null) parts.push(`width:${width}px`)
  return parts.join(';')
}

/** Marks the stand-in of a picture that has no lasting address yet (still uploading); never stored. */
export const UNSAVED_IMAGE_MARKER = 'data-unsaved-image'
