// A note's request started by the router as the note's route is entered,
// while the note page's code may still be on its way: the page takes it
// over instead of asking again, so that the answer and the code arrive
// side by side rather than one after the other.
let ahead: { id: string; done: Promise<void> } | null = null

export function requestNoteAhead(id: string, fetchNote: (id: string) => Promise<void>): void {
  ahead = { id, done: fetchNote(id) }
}

/** The request started ahead for this note, once; null when there is none. */
export function takeNoteRequest(id: string): Promise<void> | null {
  const taken = ahead
  ahead = null
  return taken && taken.id === id ? taken.done : null
}
