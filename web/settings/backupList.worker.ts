// Finds the entries of an export's note list answer away from the page's
// thread: the list carries every note's content, hundreds of megabytes of
// JSON on a large account.
import { readNoteList } from './backupFile'
import { answerInWorker } from './backupWorker'

answerInWorker((list: Blob) => readNoteList(list))
