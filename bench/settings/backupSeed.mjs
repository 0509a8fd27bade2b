// The account both backup benchmarks export: `notes` notes of about
// `noteBytes` each, spread over `notebooks` notebooks.
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'

export function seedBackupAccount(api, { notes, noteBytes, notebooks = 50 }) {
  const paragraph = '<p>' + 'Backup benchmark text with words in it. '.repeat(40) + '</p>'
  api.seed((data) => {
    const user = findUserByEmail(data, DEMO_EMAIL)
    const books = Array.from({ length: notebooks }, (_, i) => createNoteRecord(data, user, { title: `Notebook ${i}`, type: 'folder' }))
    const content = paragraph.repeat(Math.ceil(noteBytes / paragraph.length)).slice(0, noteBytes)
    for (let i = 0; i < notes; i++) {
      createNoteRecord(data, user, { title: `Note ${i}`, content: `<p>${i}</p>` + content, parent_id: books[i % notebooks].id })
    }
  })
}
