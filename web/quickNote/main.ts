import { mountQuickNote } from './quickNotePage'

mountQuickNote(document)
