// A test that fails or runs out of time can leave its programs running, and
// the rest of its own code still waiting on them. Their windows and the
// quick-note shortcut's key grab would spoil every later test on the same
// display: what the failed test started is ended before the next one.

import { afterEach, beforeEach } from 'vitest'
import { endProcesses, testSandboxes } from './harness'

beforeEach(() => {
  testSandboxes.start()
})

afterEach(async ({ task }) => {
  const made = testSandboxes.take()
  if (task.result?.state !== 'fail') return
  for (const sandbox of made) await endProcesses(sandbox).catch(() => undefined)
})
