import type { TimelineItem } from './aiRecords'

/** Whether a run carried out at least one change: then the host reloads its notes and tags. */
export function runChangedNotes(timeline: TimelineItem[]): boolean {
  return timeline.some((i) => i.type === 'action_state' && i.summary === 'succeeded')
}
