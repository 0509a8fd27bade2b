// Pure rules of the block drag handle, kept apart from the DOM so they can be
// checked with plain numbers.

/** How far above or below a block the pointer still counts as beside it. */
export const BLOCK_BAND = 4

export interface VerticalSpan {
  top: number
  bottom: number
}

/**
 * The index of the block beside the vertical coordinate y: of the blocks
 * whose band holds y, the one whose centre is nearest; the earlier on a tie.
 * -1 when no band holds y. Blocks without an element on screen are null.
 */
export function blockIndexAtY(spans: readonly (VerticalSpan | null)[], y: number): number {
  let best = -1
  let bestDistance = Infinity
  spans.forEach((span, i) => {
    if (!span) return
    if (y < span.top - BLOCK_BAND || y > span.bottom + BLOCK_BAND) return
    const distance = Math.abs(y - (span.top + span.bottom) / 2)
    if (distance < bestDistance) {
      best = i
      bestDistance = distance
    }
  })
  return best
}

export interface DropPlace {
  /** The document position at the pointer. */
  pos: number
  /** True when that position lies between top-level blocks. */
  betweenBlocks: boolean
  /** The top-level block holding the position (when not between blocks). */
  blockStart: number
  blockEnd: number
  /** Vertical centre of that block's element, null when it has none. */
  blockCenterY: number | null
}

/** Where a dragged block goes: between blocks as is, else before or after the block under the pointer by its half. */
export function dropTarget(place: DropPlace, pointerY: number): number {
  if (place.betweenBlocks) return place.pos
  if (place.blockCenterY === null || pointerY < place.blockCenterY) return place.blockStart
  return place.blockEnd
}

/** A drop inside the dragged block, its edges included, moves nothing. */
export function dropMoves(target: number, dragStart: number, dragEnd: number): boolean {
  return target < dragStart || target > dragEnd
}

/**
 * The indices, in order, of the blocks whose band may hold y, for blocks
 * stacked from top to bottom; `spanAt` is asked for a few blocks only (a
 * binary search), since every span read is a layout read, and a long note
 * has thousands of blocks under each pointer move.
 */
export function blocksNearY(count: number, spanAt: (i: number) => VerticalSpan | null, y: number): number[] {
  // The first block whose band reaches down to y.
  let lo = 0
  let hi = count
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    let probe = mid
    let span = spanAt(probe)
    while (!span && probe < hi - 1) span = spanAt(++probe)
    if (span && span.bottom + BLOCK_BAND < y) lo = probe + 1
    else hi = mid
  }
  const near: number[] = []
  for (let i = lo; i < count; i++) {
    const span = spanAt(i)
    if (!span) continue
    if (span.top - BLOCK_BAND > y) break
    near.push(i)
  }
  return near
}
