import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DEFAULT_SERVER_ORIGIN } from '../buildConfig'
import type { BodyReader, ReplyBody } from '../client/apiClient'
import { ClientHttpError } from '../client/httpError'
import { serveJsonJobs } from '../json/jsonWorkerJobs'
import { getServerBase } from './serverBase'
import { inProcessWorker, type InProcessWorker } from '../json/testing/inProcessWorker'
import { authRequest, httpTransport, parseJsonResponse, REQUEST_TIMEOUT_MS } from './transport'

const fetchMock = vi.fn()

function reply(status: number, text: string) {
  return { status, text: () => Promise.resolve(text), blob: () => Promise.resolve(new Blob([text])) }
}

/** The error a call fails with; a call that succeeds fails the test. */
function rejection(p: Promise<unknown>): Promise<ClientHttpError> {
  return p.then(
    () => {
      throw new Error('expected the call to fail')
    },
    (e: ClientHttpError) => e,
  )
}

function sent(call = 0): { url: string; init: RequestInit & { headers: Record<string, string> } } {
  const [url, init] = fetchMock.mock.calls[call]
  return { url, init }
}

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('server_url', 'http://api.test')
  fetchMock.mockReset()
  vi.stubGlobal('fetch', fetchMock)
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('getServerBase', () => {
  it.each([
    ['nothing stored', null, DEFAULT_SERVER_ORIGIN],
    ['an empty value', '', DEFAULT_SERVER_ORIGIN],
    ['a stored origin, as stored', 'http://notes.test:8081/ ', 'http://notes.test:8081/ '],
  ])('%s', (_, stored, expected) => {
    localStorage.clear()
    if (stored !== null) localStorage.setItem('server_url', stored)
    expect(getServerBase()).toBe(expected)
  })

  it('is read anew for every request', async () => {
    fetchMock.mockResolvedValue(reply(200, '{}'))
    await httpTransport.request({ method: 'GET', path: '/api/a', headers: {} })
    localStorage.setItem('server_url', 'http://other.test')
    await httpTransport.request({ method: 'GET', path: '/api/b', headers: {} })
    expect(fetchMock.mock.calls.map(([url]) => url)).toEqual(['http://api.test/api/a', 'http://other.test/api/b'])
  })
})

describe('JSON requests', () => {
  it('sends a body as JSON with its content type, the caller headers beside it', async () => {
    fetchMock.mockResolvedValue(reply(200, '{"ok":true}'))
    const result = await httpTransport.request({
      method: 'PUT',
      path: '/api/notes/1',
      headers: { Authorization: 'Bearer t' },
      body: { title: 'x' },
    })
    expect(result).toEqual({ ok: true })
    const { url, init } = sent()
    expect(url).toBe('http://api.test/api/notes/1')
    expect(init.method).toBe('PUT')
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer t' })
    expect(init.body).toBe('{"title":"x"}')
  })

  it('sends neither body nor content type without a body', async () => {
    fetchMock.mockResolvedValue(reply(200, '{}'))
    await httpTransport.request({ method: 'POST', path: '/api/x', headers: {} })
    expect(sent().init.body).toBeUndefined()
    expect(sent().init.headers).toEqual({})
  })

  it("lets the caller's content type win", async () => {
    fetchMock.mockResolvedValue(reply(200, '{}'))
    await httpTransport.request({ method: 'POST', path: '/api/x', headers: { 'content-type': 'text/plain' }, body: 1 })
    expect(sent().init.headers).toEqual({ 'content-type': 'text/plain' })
  })

  it('refuses a server address that is not an absolute http(s) address', async () => {
    localStorage.setItem('server_url', 'notes.example')
    await expect(httpTransport.request({ method: 'GET', path: '/api/x', headers: {} })).rejects.toThrow(
      'Invalid server URL: notes.example',
    )
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it('passes a network failure through unchanged', async () => {
    const failure = new TypeError('Failed to fetch')
    fetchMock.mockRejectedValue(failure)
    await expect(httpTransport.request({ method: 'GET', path: '/api/x', headers: {} })).rejects.toBe(failure)
  })

  it('times out when the body arrives after 15 s, though the status came in time', async () => {
    vi.useFakeTimers()
    fetchMock.mockImplementation((_url: string, init: RequestInit) =>
      Promise.resolve({
        status: 200,
        text: () =>
          new Promise((_, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))),
      }),
    )
    const outcome = rejection(httpTransport.request({ method: 'GET', path: '/api/slow', headers: {} }))
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1)
    expect(sent().init.signal!.aborted).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    const error = await outcome
    expect(error).toBeInstanceOf(ClientHttpError)
    expect(error).toMatchObject({ message: 'Request timed out', status: 0 })
    expect(error.data).toBeUndefined()
  })

  it('times out even when the body never honours the abort', async () => {
    vi.useFakeTimers()
    fetchMock.mockResolvedValue({ status: 200, text: () => new Promise(() => {}) })
    const outcome = rejection(httpTransport.request({ method: 'GET', path: '/api/stuck', headers: {} }))
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS)
    expect(await outcome).toMatchObject({ message: 'Request timed out', status: 0 })
  })
})

describe("the caller's reader and signal", () => {
  it('hands the bytes of a successful reply to the reader, and a failed one never', async () => {
    const read = vi.fn(async (reply: ReplyBody) => new TextDecoder().decode(await reply.arrayBuffer()).length)
    fetchMock.mockResolvedValueOnce({ ...reply(200, '[1,2]'), arrayBuffer: async () => new TextEncoder().encode('[1,2]').buffer })
    expect(await httpTransport.request({ method: 'GET', path: '/api/notes', headers: {}, read })).toBe(5)
    fetchMock.mockResolvedValueOnce(reply(500, '{"error":"x"}'))
    expect(await rejection(httpTransport.request({ method: 'GET', path: '/api/notes', headers: {}, read }))).toMatchObject({ status: 500 })
    expect(read).toHaveBeenCalledTimes(1)
  })

  it('ends the request with the reason of a fired signal, and aborts the fetch', async () => {
    fetchMock.mockImplementation((_url: string, init: RequestInit) => new Promise(() => init.signal!.addEventListener('abort', () => {})))
    const controller = new AbortController()
    const outcome = httpTransport.request({ method: 'GET', path: '/api/notes', headers: {}, signal: controller.signal })
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled())
    controller.abort()
    await expect(outcome).rejects.toMatchObject({ name: 'AbortError' })
    expect(sent().init.signal!.aborted).toBe(true)
  })
})

describe.each([
  ['made by the JSON worker', true],
  ['made on the page where no worker runs', false],
])('a request for a long answer, %s', (_where, inWorker) => {
  let transport: typeof httpTransport
  let workers: InProcessWorker[] = []
  beforeEach(async () => {
    // A fresh transport: its worker, or the lack of one, is found once per page.
    vi.resetModules()
    workers = []
    if (inWorker) {
      vi.stubGlobal(
        'Worker',
        class {
          constructor() {
            const worker = inProcessWorker((scope) => serveJsonJobs((value) => value, { sliceBytes: 8, sliceWhileArriving: true }, scope))
            workers.push(worker)
            return worker
          }
        },
      )
    }
    transport = (await import('./transport')).httpTransport
  })

  /** A 200 answer whose body is given piece by piece by the test. */
  function trickling() {
    let push!: (text: string | null) => void
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        push = (text) => (text === null ? controller.close() : controller.enqueue(new TextEncoder().encode(text)))
      },
    })
    fetchMock.mockImplementation((_url: string, init: RequestInit) => {
      init.signal!.addEventListener('abort', () => body.cancel().catch(() => {}))
      return Promise.resolve({ status: 200, body, text: () => Promise.reject(new Error('read in pieces')) })
    })
    return (text: string | null) => push(text)
  }
  const longGet = (signal?: AbortSignal) =>
    transport.request({ method: 'GET', path: '/api/notes?all=true', headers: { Authorization: 'Bearer t' }, longBody: true, signal })
  /** A body that stops after its first bytes fails once the time-out for a pause has passed. */
  async function expectStalledBodyTimesOut(start: () => Promise<unknown>): Promise<void> {
    const pushStalled = trickling()
    const stalled = rejection(start())
    await vi.advanceTimersByTimeAsync(1)
    pushStalled('[')
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS)
    expect(await settled(stalled)).toMatchObject({ message: 'Request timed out', status: 0 })
  }
  /** The call's outcome, the fake clock let run for the messages between page and worker. */
  async function settled<T>(call: Promise<T>): Promise<T> {
    let done = false
    void call.then(
      () => (done = true),
      () => (done = true),
    )
    while (!done) await vi.advanceTimersByTimeAsync(1)
    return call
  }

  it('is not cut off while its body keeps arriving, and waits 15 s at most for each piece', async () => {
    vi.useFakeTimers()
    const push = trickling()
    const list = longGet()
    for (const piece of ['[{"id":', '"a"},', '{"id":"b"}', ']']) {
      await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1)
      push(piece)
    }
    push(null)
    expect(await settled(list)).toEqual([{ id: 'a' }, { id: 'b' }])
    expect(sent()).toMatchObject({ url: 'http://api.test/api/notes?all=true', init: { method: 'GET', headers: { Authorization: 'Bearer t' } } })
    // In the worker the bytes never came to the page: only the request went there.
    if (inWorker) expect(workers[0].sent).toEqual([expect.objectContaining({ fetch: expect.objectContaining({ timeoutMs: REQUEST_TIMEOUT_MS }) })])
    else expect(workers).toEqual([])

    await expectStalledBodyTimesOut(longGet)
  })

  it("hands a list's items over while the rest is on its way, where the worker makes the request", async () => {
    const onSlice = vi.fn()
    const push = trickling()
    const list = transport.request({ method: 'GET', path: '/api/notes?all=true', headers: {}, longBody: true, onSlice })
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled())
    push('[{"id":"a"},{"id":"b"},')
    if (inWorker) await vi.waitFor(() => expect(onSlice.mock.calls.flat(2)).toEqual([{ id: 'a' }, { id: 'b' }]))
    push('{"id":"c"}]')
    push(null)
    expect(await list).toEqual([{ id: 'a' }, { id: 'b' }, { id: 'c' }])
    expect(onSlice.mock.calls.flat(2)).toEqual(inWorker ? [{ id: 'a' }, { id: 'b' }, { id: 'c' }] : [])

    // Text that stops being JSON half-way fails as a whole body would, the rest not read.
    const pushBad = trickling()
    const bad = rejection(transport.request({ method: 'GET', path: '/api/notes?all=true', headers: {}, longBody: true, onSlice }))
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(2))
    pushBad('[{"id":"a"},{"id":"b"},<html>')
    pushBad(null)
    expect(await bad).toBeInstanceOf(SyntaxError)
  })

  it('gives a reader the body piece by piece, and waits 15 s at most for each piece', async () => {
    vi.useFakeTimers()
    const taken: string[] = []
    const read: BodyReader = async ({ body }) => {
      const decoder = new TextDecoder()
      const pieces = body!.getReader()
      for (let next = await pieces.read(); !next.done; next = await pieces.read()) taken.push(decoder.decode(next.value))
      return taken.join('')
    }
    const readGet = () => transport.request({ method: 'GET', path: '/api/notes?all=true', headers: {}, longBody: true, read })
    const push = trickling()
    const list = readGet()
    const pieces = ['[{"id":', '"a"},', '{"id":"b"}', ']']
    for (const piece of pieces) {
      await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1)
      push(piece)
    }
    push(null)
    expect(await settled(list)).toBe(pieces.join(''))
    expect(taken).toEqual(pieces)

    await expectStalledBodyTimesOut(readGet)
  })

  it('times out when no answer comes, and fails a refusal with its status and body', async () => {
    vi.useFakeTimers()
    fetchMock.mockImplementation(() => new Promise(() => {}))
    const silent = rejection(longGet())
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS)
    expect(await settled(silent)).toMatchObject({ message: 'Request timed out', status: 0 })
    vi.useRealTimers()

    fetchMock.mockResolvedValue(reply(503, '{"error":"busy"}'))
    expect(await rejection(longGet())).toMatchObject({ status: 503, data: { error: 'busy' } })
    // The sign-in's renewal goes by this one.
    fetchMock.mockResolvedValue(reply(401, '{"error":"Token expired"}'))
    expect(await rejection(longGet())).toMatchObject({ name: 'ClientHttpError', message: 'HTTP 401', status: 401, data: { error: 'Token expired' } })
  })

  it("ends with the caller's signal, the request called off; fails as fetch fails when the server is out of reach", async () => {
    const push = trickling()
    const controller = new AbortController()
    const list = longGet(controller.signal)
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled())
    push('[1,')
    controller.abort()
    await expect(list).rejects.toMatchObject({ name: 'AbortError' })
    await vi.waitFor(() => expect(sent().init.signal!.aborted).toBe(true))

    fetchMock.mockRejectedValue(new TypeError('Load failed'))
    await expect(longGet()).rejects.toThrow(new TypeError('Load failed'))
    fetchMock.mockResolvedValue(reply(200, '<html>'))
    await expect(longGet()).rejects.toBeInstanceOf(SyntaxError)
  })
})

describe('parseJsonResponse', () => {
  it.each([
    ['an empty 204 reply', 204, '', {}],
    ['an empty 200 reply', 200, '', {}],
    ['a JSON reply', 201, '{"id":"n1"}', { id: 'n1' }],
  ])('%s', async (_, status, text, expected) => {
    expect(await parseJsonResponse(reply(status, text))).toEqual(expected)
  })

  it('gives a failure its status and parsed body', async () => {
    const error = await rejection(parseJsonResponse(reply(409, '{"error":"Version conflict"}')))
    expect(error).toBeInstanceOf(ClientHttpError)
    expect(error).toMatchObject({ message: 'HTTP 409', status: 409, data: { error: 'Version conflict' } })
  })

  it.each([
    ['HTML', '<html><body>Bad gateway</body></html>'],
    ['truncated JSON', '{"error":"Ba'],
    ['nothing', ''],
  ])('leaves data out when a failure body is %s', async (_, text) => {
    const error = await rejection(parseJsonResponse(reply(502, text)))
    expect(error).toMatchObject({ message: 'HTTP 502', status: 502 })
    expect('data' in error).toBe(false)
  })

  it('lets the syntax error of a successful reply that is not JSON through', async () => {
    await expect(parseJsonResponse(reply(200, '<!doctype html>'))).rejects.toBeInstanceOf(SyntaxError)
  })
})

describe('uploads and downloads', () => {
  it('are not cut off after 15 s', async () => {
    vi.useFakeTimers()
    let finish!: (v: unknown) => void
    fetchMock.mockReturnValue(new Promise((resolve) => (finish = resolve)))
    const upload = httpTransport.upload('/api/notes/1/attachments', { Authorization: 'Bearer t' }, new FormData())
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS * 4)
    finish(reply(201, '{"id":"a1"}'))
    expect(await upload).toEqual({ id: 'a1' })
    expect(sent().init.headers).toEqual({ Authorization: 'Bearer t' })
    expect(sent().init.method).toBe('POST')
  })

  it('fail a download with its status and no data', async () => {
    fetchMock.mockResolvedValue(reply(404, '{"error":"Not found"}'))
    const error = await rejection(httpTransport.getBlob('/api/attachments/1', {}))
    expect(error).toMatchObject({ message: 'HTTP 404', status: 404 })
    expect('data' in error).toBe(false)
  })
})

describe('authRequest', () => {
  it('defaults to GET with no body and a 5 s time-out', async () => {
    vi.useFakeTimers()
    fetchMock.mockReturnValue(new Promise(() => {}))
    const outcome = rejection(authRequest('/api/auth/me', { headers: { Authorization: 'Bearer t' } }))
    expect(sent().init).toMatchObject({ method: 'GET', headers: { Authorization: 'Bearer t' } })
    expect(sent().init.body).toBeUndefined()
    await vi.advanceTimersByTimeAsync(5000)
    expect(await outcome).toMatchObject({ message: 'Request timed out', status: 0 })
  })

  it('sets the JSON content type over the given one and honours its own time-out', async () => {
    vi.useFakeTimers()
    fetchMock.mockReturnValue(new Promise(() => {}))
    const outcome = rejection(authRequest(
      '/api/auth/login',
      { method: 'POST', headers: { 'content-type': 'text/plain' }, body: { email: 'a' } },
      15000,
    ))
    expect(sent().init.headers).toEqual({ 'Content-Type': 'application/json' })
    await vi.advanceTimersByTimeAsync(14999)
    expect(sent().init.signal!.aborted).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toMatchObject({ status: 0 })
  })
})
