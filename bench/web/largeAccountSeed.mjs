// The large account of the benchmarks: the demo user's notes spread over
// notebooks, each a short paragraph with words to search for; and the table
// its restart figures are printed in.
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'

/** `filler`: characters of text added to each note, for an account of large notes. */
export function seedLargeAccount(api, { notes, notebooks, pinned = () => false, filler = 0 }) {
  const more = filler > 0 ? `<p>${'lorem ipsum '.repeat(Math.ceil(filler / 12)).slice(0, filler)}</p>` : ''
  api.seed((data) => {
    const user = findUserByEmail(data, DEMO_EMAIL)
    const books = Array.from({ length: notebooks }, (_, i) => createNoteRecord(data, user, { title: `Notebook ${i}`, type: 'folder' }))
    for (let i = 0; i < notes; i++) {
      createNoteRecord(data, user, {
        title: `Note ${i} about topic ${i % 97}`,
        content: `<p>Paragraph of note ${i}, with some words to search in: alpha beta gamma ${i % 13}.</p>${more}`,
        parent_id: books[i % notebooks].id,
        is_pinned: pinned(i),
      })
    }
  })
}

const ms = (n) => `${n.toFixed(0)} ms`
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

/** Prints the restart figures as a table: rows of [name, times, target]. */
export function printRestartTable(title, rows) {
  console.log(title)
  console.log('| measured | min | median | max | runs | target |')
  console.log('|---|---|---|---|---|---|')
  for (const [name, xs, target] of rows) {
    console.log(`| ${name} | ${ms(Math.min(...xs))} | ${ms(median(xs))} | ${ms(Math.max(...xs))} | ${xs.length} | ${target} |`)
  }
}
