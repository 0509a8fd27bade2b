// The outcome line a settings section shows after its last action.
import { ref, type Ref } from 'vue'

export type SectionMessage = { type: 'success' | 'error'; text: string } | null

export interface SectionMessageState {
  message: Ref<SectionMessage>
  succeed(text: string): void
  fail(text: string): void
  clear(): void
}

export function useSectionMessage(): SectionMessageState {
  const message = ref<SectionMessage>(null)
  return {
    message,
    succeed: (text) => void (message.value = { type: 'success', text }),
    fail: (text) => void (message.value = { type: 'error', text }),
    clear: () => void (message.value = null),
  }
}

/** The failure text of a rejected shell call: its message, or the rejected value itself. */
export function shellError(e: unknown): string {
  if (e instanceof Error) return e.message
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message
  return String(e)
}
