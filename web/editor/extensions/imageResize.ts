export const MIN_IMAGE_WIDTH = 100

/** The width while dragging the resize handle: only horizontal movement counts, never below the minimum. */
export function resizedWidth(startWidth: number, dx: number): number {
  return Math.max(MIN_IMAGE_WIDTH, Math.round(startWidth + dx))
}
