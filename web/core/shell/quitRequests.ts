// Before the program ends on purpose (Quit, the tray's "Exit", the restart
// after an update), the shell sends "quit-requested" to every page that
// listens and waits, a few seconds at most, for each to answer quit_ready.
// Pages register what must be saved first; the answer goes once all of it
// has finished, failed or run out of time.

import { hasShell, listen } from './bridge'
import { callShell } from './shellCommands'

export type QuitHandler = () => Promise<void> | void

/** Each handler's share of the shell's wait; the answer must arrive before the shell gives up. */
export const QUIT_HANDLER_LIMIT_MS = 2500

const handlers = new Set<QuitHandler>()
let listening = false

async function runBounded(handler: QuitHandler): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const timeout = new Promise<void>((resolve) => {
    timer = setTimeout(() => {
      console.error('A quit handler did not finish in time')
      resolve()
    }, QUIT_HANDLER_LIMIT_MS)
  })
  try {
    await Promise.race([Promise.resolve().then(handler), timeout])
  } catch (e) {
    console.error('A quit handler failed:', e)
  } finally {
    clearTimeout(timer)
  }
}

async function answerQuitRequest(): Promise<void> {
  await Promise.all([...handlers].map(runBounded))
  try {
    await callShell('quit_ready')
  } catch (e) {
    console.error('Could not tell the shell the page is ready to quit:', e)
  }
}

function listenOnce(): void {
  if (listening || !hasShell()) return
  listening = true
  listen('quit-requested', () => void answerQuitRequest()).catch((e) => {
    // A later registration tries again.
    listening = false
    console.error('Cannot listen for quit requests:', e)
  })
}

/**
 * Runs `handler` before the program ends on purpose. Returns a function that
 * unregisters it. Outside the shell it does nothing.
 */
export function onQuitRequested(handler: QuitHandler): () => void {
  handlers.add(handler)
  listenOnce()
  return () => {
    handlers.delete(handler)
  }
}
