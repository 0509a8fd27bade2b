// One line of either stream to its event. Only "data: " lines carry events;
// everything else (blank lines, comments, other fields, broken JSON) is
// skipped so that one bad line never ends the stream.
import { isPlainObject, type AgentRunEvent, type AiChatEvent } from './aiRecords'

const DATA_PREFIX = 'data: '

function dataJson(line: string): unknown {
  if (!line.startsWith(DATA_PREFIX)) return undefined
  try {
    return JSON.parse(line.slice(DATA_PREFIX.length))
  } catch {
    return undefined
  }
}

export function parseChatEvent(line: string): AiChatEvent | null {
  const value = dataJson(line)
  return isPlainObject(value) ? (value as AiChatEvent) : null
}

export function parseRunEvent(line: string): AgentRunEvent | null {
  const value = dataJson(line)
  if (!isPlainObject(value) || typeof value.type !== 'string' || value.type === '') return null
  return {
    type: value.type,
    run_id: typeof value.run_id === 'string' ? value.run_id : '',
    sequence: typeof value.sequence === 'number' && Number.isFinite(value.sequence) ? value.sequence : 0,
    payload: isPlainObject(value.payload) ? value.payload : {},
  }
}
