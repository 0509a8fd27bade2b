import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { inProcessJsonReader, streamedReply } from './testing/inProcessWorker'

const body = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).buffer as ArrayBuffer
const bytes = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer

const reader = <A = unknown>(digest: (value: unknown, args: A) => unknown, options?: { minBytes?: number; sliceBytes?: number }) => {
  const { read, worker } = inProcessJsonReader(digest, options)
  return { read, worker: () => worker()! }
}

beforeEach(() => vi.stubGlobal('Worker', class {}))
afterEach(() => vi.unstubAllGlobals())

describe('JSON readers', () => {
  it('give the same value and digest in the worker as on the page, a list sent back in slices whole and in order', async () => {
    const list = Array.from({ length: 500 }, (_, i) => ({ id: `n${i}`, text: 'x'.repeat(i % 7) }))
    const count = (value: unknown, min: number) => (value as { id: string }[]).filter((n) => Number(n.id.slice(1)) >= min)
    const inWorker = reader(count, { sliceBytes: 1024 })
    const onPage = reader(count, { minBytes: Infinity })
    expect(await inWorker.read(body(list), 100)).toEqual(list.slice(100))
    expect(await onPage.read(body(list), 100)).toEqual(list.slice(100))
    expect(inWorker.worker().sent).toHaveLength(1)
    expect(onPage.worker()).toBeUndefined()
  })

  it('read a streamed reply alike in the worker and here, a character cut between chunks included', async () => {
    const list = Array.from({ length: 300 }, (_, i) => ({ id: i, text: `café ${'é'.repeat(i % 5)} ✓` }))
    const text = JSON.stringify(list)
    const inWorker = reader((v) => v, { minBytes: 1000 })
    const onPage = reader((v) => v, { minBytes: Infinity })
    expect(await inWorker.read(streamedReply(text, 333), undefined)).toEqual(list)
    expect(await onPage.read(streamedReply(text, 333), undefined)).toEqual(list)
    // The first chunks past the threshold go over together, the rest one by one as they arrive.
    const sent = inWorker.worker().sent as { chunks?: ArrayBuffer[]; chunk?: ArrayBuffer; end?: boolean }[]
    expect(sent[0].chunks).toHaveLength(4)
    expect(sent.filter((m) => m.chunk).length).toBeGreaterThan(10)
    expect(sent.at(-1)).toEqual({ id: 1, end: true })
    // A small reply stays here.
    const before = sent.length
    expect(await inWorker.read(streamedReply('[1,2]', 2), undefined)).toEqual([1, 2])
    expect(sent).toHaveLength(before)
  })

  it('call off a streamed job half-way: the stream is cancelled and the worker drops what it had', async () => {
    const digest = vi.fn((v: unknown) => v)
    const { read, worker } = reader(digest, { minBytes: 10 })
    const controller = new AbortController()
    const reply = streamedReply(JSON.stringify(Array.from({ length: 100 }, (_, i) => i)), 8)
    await read(streamedReply('[12345678901]', 4), undefined)
    const base = worker().sent.length
    worker().onPost = () => worker().sent.length === base + 3 && controller.abort()
    const outcome = read(reply, undefined, controller.signal)
    await expect(outcome).rejects.toMatchObject({ name: 'AbortError' })
    expect(reply.cancelled()).toBe(true)
    expect(await read(streamedReply('[3]', 1), undefined)).toEqual([3])
    expect(digest.mock.calls.map(([v]) => v)).toEqual([[12345678901], [3]])
  })

  it.each([
    ['not JSON', bytes('{"a":'), SyntaxError],
    ['a value the digest refuses', body({ not: 'a list' }), SyntaxError],
  ])('fail on %s in the worker, and the same body fails on the page', async (_name, input, errorType) => {
    const digest = (value: unknown) => {
      if (!Array.isArray(value)) throw new TypeError('not a list')
      return value
    }
    await expect(reader(digest).read(input.slice(0), undefined)).rejects.toBeInstanceOf(errorType)
    await expect(reader(digest, { minBytes: Infinity }).read(input, undefined)).rejects.toThrow()
  })

  it('read an empty body as an empty object', async () => {
    expect(await reader((v) => v).read(new ArrayBuffer(0), undefined)).toEqual({})
  })

  it('drop a job called off before the worker began it, without parsing it', async () => {
    const digest = vi.fn((value: unknown) => value)
    const { read, worker } = reader(digest)
    await read(body(['started']), undefined)
    const controller = new AbortController()
    // Called off as soon as it is posted, while the worker still has another job before it.
    worker().onPost = (message) => (message as { args?: string }).args === 'stale' && controller.abort()
    const first = read(body(['first']), undefined)
    const stale = read(body(['stale']), 'stale', controller.signal)
    await expect(stale).rejects.toMatchObject({ name: 'AbortError' })
    expect(await first).toEqual(['first'])
    expect(await read(body(['next']), undefined)).toEqual(['next'])
    expect(digest.mock.calls.map(([v]) => v)).toEqual([['started'], ['first'], ['next']])
    expect(worker().sent).toContainEqual({ cancel: 3 })
  })

  it('ignore the answer to a job called off while the worker ran it', async () => {
    const controller = new AbortController()
    const digest = vi.fn((value: unknown) => {
      controller.abort()
      return value
    })
    const { read } = reader(digest)
    await expect(read(body(['late']), undefined, controller.signal)).rejects.toMatchObject({ name: 'AbortError' })
    expect(await read(body(['after']), undefined)).toEqual(['after'])
  })

  it('send nothing for a signal that has fired already', async () => {
    const { read, worker } = reader((v) => v)
    await read(body([1]), undefined)
    const controller = new AbortController()
    controller.abort()
    await expect(read(body([2]), undefined, controller.signal)).rejects.toMatchObject({ name: 'AbortError' })
    expect(worker().sent).toHaveLength(1)
  })
})
