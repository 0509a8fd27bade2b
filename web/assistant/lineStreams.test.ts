import { describe, expect, it } from 'vitest'
import { LineBuffer } from './lineBuffer'
import { readLines } from './lineStream'
import { parseChatEvent, parseRunEvent } from './streamParsers'

function body(chunks: (string | Uint8Array)[]): ReadableStream<Uint8Array> {
  const enc = new TextEncoder()
  return new ReadableStream({
    start(c) {
      for (const chunk of chunks) c.enqueue(typeof chunk === 'string' ? enc.encode(chunk) : chunk)
      c.close()
    },
  })
}

async function lines(chunks: (string | Uint8Array)[], flushLast: boolean): Promise<string[]> {
  const got: string[] = []
  await readLines(body(chunks), (l) => got.push(l), { flushLast })
  return got
}

describe('parsers', () => {
  it.each([
    ['data: {"type":"chunk","text":"a"}', { type: 'chunk', text: 'a' }, { type: 'chunk', run_id: '', sequence: 0, payload: {} }],
    ['data:{"type":"chunk"}', null, null],
    ['data: {broken', null, null],
    ['event: message', null, null],
    [': keep-alive', null, null],
    ['', null, null],
    ['data: {"text":"no type"}', { text: 'no type' }, null],
    ['data: {"type":""}', { type: '' }, null],
    ['data: [1,2]', null, null],
    [
      'data: {"type":"thinking","run_id":"r","sequence":"7","payload":"x"}',
      { type: 'thinking', run_id: 'r', sequence: '7', payload: 'x' },
      { type: 'thinking', run_id: 'r', sequence: 0, payload: {} },
    ],
    [
      'data: {"type":"final","sequence":4,"payload":{"narrative":"n"}}',
      { type: 'final', sequence: 4, payload: { narrative: 'n' } },
      { type: 'final', run_id: '', sequence: 4, payload: { narrative: 'n' } },
    ],
  ])('%j', (line, chat, run) => {
    expect(parseChatEvent(line)).toEqual(chat)
    expect(parseRunEvent(line)).toEqual(run)
  })
})

describe('LineBuffer', () => {
  it.each([
    [['a\nb\n'], [['a', 'b']], []],
    [['a', 'b\nc'], [[], ['ab']], ['c']],
    [['\n\n'], [['', '']], []],
    [['x\r\ny\r\n'], [['x\r', 'y\r']], []],
    [['tail'], [[]], ['tail']],
  ])('%j', (feeds, completed, flushed) => {
    const buf = new LineBuffer()
    expect(feeds.map((f) => buf.feed(f))).toEqual(completed)
    expect(buf.flush()).toEqual(flushed)
    expect(buf.flush()).toEqual([])
  })
})

describe('reading a line stream', () => {
  const euro = new TextEncoder().encode('data: {"text":"€"}\n')
  const cut = euro.indexOf(0xe2) + 1

  it.each([
    ['multi-byte character split across reads', [euro.slice(0, cut), euro.slice(cut)], false, ['data: {"text":"€"}']],
    ['line split across reads', ['da', 'ta: 1\nda', 'ta: 2\n'], false, ['data: 1', 'data: 2']],
    ['"\\r\\n" line ends and blanks trimmed', ['  data: 1\r\n\r\n'], false, ['data: 1', '']],
    ['chat drops the unterminated last line', ['data: 1\ndata: 2'], false, ['data: 1']],
    ['run stream keeps the unterminated last line', ['data: 1\ndata: 2 '], true, ['data: 1', 'data: 2']],
  ])('%s', async (_name, chunks, flushLast, expected) => {
    expect(await lines(chunks as (string | Uint8Array)[], flushLast)).toEqual(expected)
  })

  it('stops handing lines over once aborted', async () => {
    const controller = new AbortController()
    const got: string[] = []
    await readLines(
      body(['a\nb\nc\n']),
      (l) => {
        got.push(l)
        controller.abort()
      },
      { flushLast: true, signal: controller.signal },
    )
    expect(got).toEqual(['a'])
  })
})
