// Where the assistant's requests go on the notes server.
const enc = encodeURIComponent

export const aiPaths = {
  conversations: '/api/ai/conversations',
  conversation: (id: string) => `/api/ai/conversations/${enc(id)}`,
  messages: (id: string) => `/api/ai/conversations/${enc(id)}/messages`,
  chat: '/api/ai/chat',
  runs: '/api/ai/agent/runs',
  run: (id: string) => `/api/ai/agent/runs/${enc(id)}`,
  timeline: (id: string) => `/api/ai/agent/runs/${enc(id)}/timeline`,
  // `after` goes into the path itself: the stream fetch takes no query parameters.
  events: (id: string, after: number) => `/api/ai/agent/runs/${enc(id)}/events?after=${after}`,
  approve: (id: string) => `/api/ai/agent/runs/${enc(id)}/approve`,
  reject: (id: string) => `/api/ai/agent/runs/${enc(id)}/reject`,
  sessions: '/api/ai/agent/sessions',
  session: (id: string) => `/api/ai/agent/sessions/${enc(id)}`,
}
