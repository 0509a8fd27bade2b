import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { inProcessJsonReader, streamedReply } from '@/core/json/testing/inProcessWorker'
import { rankParsedAnswer } from './searchResults'

const note = (id: string, title: string, content: string, parent_id: string | null = null) => ({ id, title, content, type: 'note', parent_id })

// An account whose search answers hold notebooks among the notes, title and
// content matches in mixed order, and a broad word ("word") in every note.
const account = [
  note('content', 'Groceries', '<p>Remember the <b>plan</b> for Friday &amp; more word</p>', 'book'),
  { id: 'book', title: 'Plans', content: '', type: 'folder', parent_id: null },
  note('title', 'Plan B', '<p>word nothing else</p>'),
  note('both', 'The PLAN', `<p>${'x'.repeat(80)} plan again word ${'y'.repeat(90)}</p>`),
  note('untitled', '', '<p>an untitled plan word</p>'),
  ...Array.from({ length: 60 }, (_, i) => note(`filler${i}`, `Filler ${i}`, `<p>word number ${i}</p>`)),
]

/** The server's answer: every entry whose title or content holds the query, in any case. */
const answer = (query: string) => account.filter((n) => `${n.title}\n${n.content}`.toLowerCase().includes(query.toLowerCase()))

beforeEach(() => vi.stubGlobal('Worker', class {}))
afterEach(() => vi.unstubAllGlobals())

it.each([
  ['a title match, a content match and both', 'plan', ['title', 'both', 'content', 'untitled']],
  ['the same in other case', 'PLAN', ['title', 'both', 'content', 'untitled']],
  ['content only, with markup and a character reference around it', 'friday', ['content']],
  ['a title only', 'groceries', ['content']],
  ['a word in every note: title matches first, cut to 20', 'word', ['content', 'title', 'both', 'untitled', ...Array.from({ length: 16 }, (_, i) => `filler${i}`)]],
  ['a word in many titles', 'filler', Array.from({ length: 20 }, (_, i) => `filler${i}`)],
  ['no match', 'zzz', []],
])('%s: the worker gives what the page gives', async (_name, query, ids) => {
  const json = JSON.stringify(answer(query))
  const inWorker = inProcessJsonReader(rankParsedAnswer)
  const onPage = inProcessJsonReader(rankParsedAnswer, { minBytes: Infinity })
  // The worker is handed the reply in chunks as they arrive; the page reads it whole.
  const [worked, paged] = await Promise.all([inWorker.read(streamedReply(json, 97), query), onPage.read(new TextEncoder().encode(json).buffer as ArrayBuffer, query)])
  expect(inWorker.worker()?.sent.length).toBeGreaterThan(1)
  expect(onPage.worker()).toBeUndefined()
  expect(worked).toEqual(paged)
  expect(paged.map((hit) => hit.id)).toEqual(ids)
})

it('fails in the worker as on the page when the answer is no list', async () => {
  const json = () => new TextEncoder().encode('{"error":"x"}').buffer as ArrayBuffer
  await expect(inProcessJsonReader(rankParsedAnswer).read(json(), 'q')).rejects.toThrow('not a list')
  await expect(inProcessJsonReader(rankParsedAnswer, { minBytes: Infinity }).read(json(), 'q')).rejects.toThrow('not a list')
})
