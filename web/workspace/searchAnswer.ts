// Reads the server's answer to a search into the dialog's hits. A broad word
// brings every note with its content (the service's search has no limit):
// such an answer is parsed and ranked by a worker, and the page takes in only
// the few hits it shows.
import { jsonReader } from '@/core/json/offThreadJson'
import { rankParsedAnswer, type FoundNote } from './searchResults'

export const readSearchAnswer = jsonReader<string, FoundNote[]>({
  start: () => new Worker(new URL('./searchAnswer.worker.ts', import.meta.url), { type: 'module' }),
  digest: rankParsedAnswer,
  // Lower than for other answers: what comes back is a few hits whatever the
  // answer's size, and a few hundred kilobytes parsed here cost a key its frame.
  minBytes: 64 * 1024,
})
