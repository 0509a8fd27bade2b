// Runs one call per item with at most `limit` of them in flight, and gives
// the results in the items' order. Sending thousands of requests at once
// makes the last ones wait in the queue past their time-out.
export async function mapInOrderLimited<T, R>(items: readonly T[], limit: number, call: (item: T, index: number) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length)
  let next = 0
  async function worker(): Promise<void> {
    while (next < items.length) {
      const index = next++
      results[index] = await call(items[index], index)
    }
  }
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker))
  return results
}
