// The large account of the web benchmarks: the demo user's notes spread over
// notebooks, each a short paragraph with words to search for.
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'

export function seedLargeAccount(api, { notes, notebooks, pinned = () => false }) {
  api.seed((data) => {
    const user = findUserByEmail(data, DEMO_EMAIL)
    const books = Array.from({ length: notebooks }, (_, i) => createNoteRecord(data, user, { title: `Notebook ${i}`, type: 'folder' }))
    for (let i = 0; i < notes; i++) {
      createNoteRecord(data, user, {
        title: `Note ${i} about topic ${i % 97}`,
        content: `<p>Paragraph of note ${i}, with some words to search in: alpha beta gamma ${i % 13}.</p>`,
        parent_id: books[i % notebooks].id,
        is_pinned: pinned(i),
      })
    }
  })
}
