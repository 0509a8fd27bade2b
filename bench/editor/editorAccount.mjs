// The account of the editor benchmarks that run the shell: a note of about
// 1 MB and a small one, and the shell signed in to it with its sidebar drawn.
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { startSignedInShell } from '../shellSession.mjs'
import { largeContent } from './largeNote.mjs'

/** Seeds the two notes; returns the large one's content. */
export function seedEditorNotes(api) {
  const content = largeContent(1_000_000)
  api.seed((data) => {
    const user = findUserByEmail(data, DEMO_EMAIL)
    createNoteRecord(data, user, { title: 'Large note', content })
    createNoteRecord(data, user, { title: 'Small note', content: '<p>small</p>' })
  })
  return content
}

/** A new shell signed in to the account, its folders named with `folderPrefix`. */
export function startEditorShell({ binary, api, folderPrefix }) {
  return startSignedInShell({ binary, api, readySelector: '.note-tree a.tree-row[title="Small note"]', folderPrefix })
}
