// Parses large JSON answers away from the page's thread; a list comes back in slices.
import { serveJsonJobs } from './jsonWorkerJobs'

serveJsonJobs((value) => value, { sliceBytes: 128 * 1024, sliceWhileArriving: true })
