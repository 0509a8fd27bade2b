// The icon and the line of each step of a run, as the step list shows them.
import type { TimelineItem } from './aiRecords'
import { actionCount } from './actionPreview'

export function stepIcon(type: string): string {
  switch (type) {
    case 'thinking':
      return '⏳'
    case 'tool_call':
      return '🔧'
    case 'tool_result':
      return '✓'
    case 'action_proposed':
      return '✎'
    case 'approval_required':
      return '⚠'
    case 'action_state':
      return '▸'
    case 'final':
      return '✦'
    case 'error':
      return '✗'
    default:
      return '•'
  }
}

export function stepLabel(item: TimelineItem): string {
  switch (item.type) {
    case 'thinking':
    case 'final':
      return item.text ?? ''
    case 'tool_call':
      return `Call: ${item.tool ?? ''}`
    case 'tool_result':
      return `${item.tool ?? ''}: ${item.summary ?? ''}`
    case 'action_proposed':
      return `Proposed: ${item.tool ?? ''}`
    case 'approval_required':
      return `Approval required (${actionCount(item.actionSequence ?? 0)})`
    case 'action_state':
      return `${item.tool ?? ''} #${item.actionSequence ?? ''}: ${item.summary ?? ''}`
    case 'error':
      return item.summary ?? ''
    default:
      return item.type
  }
}
