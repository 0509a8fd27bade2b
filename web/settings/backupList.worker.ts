// Reads an export's note list answer away from the page's thread: the list
// carries every note's content, tens of megabytes of JSON on a large account.
import { readNoteList } from './backupFile'
import { answerInWorker } from './backupWorker'

answerInWorker(readNoteList)
