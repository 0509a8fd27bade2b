// Parses and ranks a large search answer away from the page: only the hits
// the dialog may show go back.
import { serveJsonJobs } from '@/core/json/jsonWorkerJobs'
import { rankParsedAnswer } from './searchResults'

serveJsonJobs(rankParsedAnswer)
