/** The selected index after ArrowUp (-1) or ArrowDown (+1), wrapping around; 0 for an empty list. */
export function movedIndex(index: number, step: -1 | 1, count: number): number {
  if (count <= 0) return 0
  return (index + step + count) % count
}
