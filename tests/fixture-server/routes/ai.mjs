// A deterministic assistant: no outside provider and no model. The chat
// answers from the user's own notes by a plain text search and cites the
// notes it quotes; agent runs plan by simple rules over the instruction,
// wait for approval and carry out the approved changes on the notes and
// tags. Both answer as "data: " line streams. Switches in
// `data.ai.switches` (see README) pace the streams and inject the faults a
// client must survive.
import { createNoteRecord } from './notes.mjs'
import { createTagRecord } from './tags.mjs'

const MAX_INSTRUCTION = 8000
const TERMINAL = new Set(['completed', 'partially_completed', 'failed', 'rejected'])
const STOP_WORDS = new Set(
  'the and for with what did about from that this have has are was were you your my our their they them how why when where which who into onto over under notes note all any can does do'.split(' '),
)

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

export function freshSwitches() {
  return {
    /** Chat faults: "cut-mid-line", "split-multibyte", "crlf", "error-mid-answer", "fail-500". */
    chat: [],
    /** Run-stream faults: "end-at-approval", "crlf", "last-line-unterminated", "ignore-after". */
    agent: [],
    /** While true, a chat answer waits after its first chunk (its last with `holdChatAtEnd`). */
    holdChat: false,
    holdChatAtEnd: false,
    /** While true, a run waits before it proposes its changes. */
    holdAgent: false,
    chunkDelayMs: 10,
    eventDelayMs: 10,
    /** When set, the answer is this many chunks of generated words (benchmarks)... */
    answerChunks: null,
    /** ...with a blank line after every this many words when set. */
    answerParagraphWords: null,
    /** When set, the answer is this text instead of the search's answer. */
    answerText: null,
  }
}

/** Plain text of note content: tags dropped, the common entities decoded. */
function plainText(html) {
  return String(html ?? '')
    .replace(/<[^>]*>/g, ' ')
    .replace(/&nbsp;/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ')
    .trim()
}

const words = (text) => (text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? []).filter((w) => w.length >= 3 && !STOP_WORDS.has(w))

/** A word and its singular, so "invoices" finds "invoice". */
const forms = (word) => (word.length > 3 && word.endsWith('s') ? [word, word.slice(0, -1)] : [word])

function mentions(note, word) {
  const text = `${note.title} ${plainText(note.content)}`.toLowerCase()
  return forms(word.toLowerCase()).some((f) => text.includes(f))
}

/** The sentence around the first match, at most 160 characters. */
function excerpt(note, terms) {
  const text = plainText(note.content) || note.title
  const lower = text.toLowerCase()
  let at = -1
  for (const t of terms) for (const f of forms(t)) if (at < 0) at = lower.indexOf(f)
  const start = Math.max(0, at < 0 ? 0 : at - 60)
  const cut = text.slice(start, start + 160)
  return `${start > 0 ? '…' : ''}${cut}${start + 160 < text.length ? '…' : ''}`
}

function liveNotes(data, user) {
  return data.notes.filter((n) => n.user_id === user.id && !n.deleted_at && n.type === 'note')
}

/** The notes that best match a question, most matching words first. */
function searchNotes(data, user, question, limit = 3) {
  const terms = [...new Set(words(question))]
  return liveNotes(data, user)
    .map((note) => ({ note, score: terms.filter((t) => mentions(note, t)).length }))
    .filter((m) => m.score > 0)
    .sort((a, b) => b.score - a.score || b.note.updated_at.localeCompare(a.note.updated_at))
    .slice(0, limit)
    .map((m) => m.note)
    .map((note) => ({ note, quote: excerpt(note, terms) }))
}

/** An answer's text in a few pieces cut at word boundaries. */
function pieces(text, count = 6) {
  const parts = text.split(/(?<=\s)/)
  const size = Math.max(1, Math.ceil(parts.length / count))
  const out = []
  for (let i = 0; i < parts.length; i += size) out.push(parts.slice(i, i + size).join(''))
  return out
}

/** A "data: " line stream on a response; resolves `closed` when the client goes away. */
function openStream(res, { crlf = false } = {}) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-cache', Connection: 'keep-alive' })
  res.flushHeaders()
  const eol = crlf ? '\r\n' : '\n'
  let open = true
  const closed = new Promise((resolve) => res.on('close', () => ((open = false), resolve())))
  return {
    closed,
    get open() {
      return open && !res.destroyed
    },
    line: (event) => `data: ${JSON.stringify(event)}${eol}${eol}`,
    write(text) {
      if (this.open) res.write(text)
    },
    end(text = '') {
      if (this.open) res.end(text)
    },
  }
}

/** Writes a line in two parts, the cut inside its first multi-byte character. */
async function writeSplit(stream, text, delayMs) {
  const bytes = Buffer.from(text)
  const at = bytes.findIndex((b) => b >= 0xc0)
  if (at < 0) return stream.write(text)
  stream.write(bytes.subarray(0, at + 1))
  await sleep(delayMs)
  stream.write(bytes.subarray(at + 1))
}

export default {
  init(data) {
    data.ai ||= {}
    data.ai.conversations ||= []
    data.ai.messages ||= []
    data.ai.sessions ||= []
    data.ai.runs ||= []
    data.ai.switches = { ...freshSwitches(), ...(data.ai.switches ?? {}) }
  },

  routes(app) {
    const { HttpError } = app
    const auth = { auth: true }
    const ai = () => app.data.ai
    const switches = () => ai().switches
    const has = (kind, name) => (switches()[kind] ?? []).includes(name)
    /**
     * Waits while a hold switch is on; false when the data set was replaced
     * or the client went away meanwhile.
     */
    async function holdWhile(data, name, stream = null) {
      const going = () => app.data === data && (stream === null || stream.open)
      while (going() && data.ai.switches[name]) await sleep(10)
      return going()
    }

    const limitOf = (ctx, fallback) => {
      const n = Number.parseInt(ctx.query.get('limit') ?? '', 10)
      return Number.isFinite(n) && n > 0 ? n : fallback
    }

    function findConversation(ctx, id = ctx.params.id) {
      const c = ai().conversations.find((x) => x.id === id && x.user_id === ctx.user.id)
      if (!c) throw new HttpError(404, 'Conversation not found')
      return c
    }

    // ----- chat

    app.get(
      '/api/ai/conversations',
      (ctx) => ({
        items: ai()
          .conversations.filter((c) => c.user_id === ctx.user.id)
          .sort((a, b) => b.updated_at.localeCompare(a.updated_at))
          .slice(0, limitOf(ctx, 50))
          .map(({ id, title, updated_at }) => ({ id, title, updated_at })),
      }),
      auth,
    )

    app.get(
      '/api/ai/conversations/:id/messages',
      (ctx) => {
        const c = findConversation(ctx)
        return { items: ai().messages.filter((m) => m.conversation_id === c.id).slice(-limitOf(ctx, 100)) }
      },
      auth,
    )

    app.delete(
      '/api/ai/conversations/:id',
      (ctx) => {
        const c = findConversation(ctx)
        ai().conversations = ai().conversations.filter((x) => x !== c)
        ai().messages = ai().messages.filter((m) => m.conversation_id !== c.id)
      },
      auth,
    )

    app.post(
      '/api/ai/chat',
      async (ctx) => {
        const { message, conversation_id } = ctx.body ?? {}
        if (typeof message !== 'string' || message.trim() === '') throw new HttpError(400, 'Message is required')
        if (has('chat', 'fail-500')) throw new HttpError(500, 'The assistant is unavailable')
        const data = app.data
        const now = app.now()
        let conversation
        if (conversation_id === null || conversation_id === undefined) {
          conversation = { id: app.newId(), user_id: ctx.user.id, title: message.trim().slice(0, 60), created_at: now, updated_at: now }
          data.ai.conversations.push(conversation)
        } else conversation = findConversation(ctx, conversation_id)
        const message_ = (role, content, citations) => {
          const m = { id: app.newId(), conversation_id: conversation.id, role, content, created_at: app.now(), input_tokens: 0, output_tokens: 0 }
          if (citations?.length) m.citations = citations
          data.ai.messages.push(m)
          conversation.updated_at = m.created_at
        }
        message_('user', message)

        const found = searchNotes(data, ctx.user, message)
        let answer = found.length
          ? `Here is what your notes say:\n\n${found.map(({ note, quote }) => `- **${note.title || 'Untitled'}**: ${quote}`).join('\n')}\n`
          : 'I could not find anything about that in your notes.'
        if (has('chat', 'split-multibyte')) answer += '\nRésumé ✓ — 📄'
        const citations = found.map(({ note }) => ({ note_id: note.id, title: note.title }))

        const stream = openStream(ctx.res, { crlf: has('chat', 'crlf') })
        const delay = () => sleep(switches().chunkDelayMs ?? 10)
        const generated = switches().answerChunks
        const paragraph = switches().answerParagraphWords
        const word = (i) => `word${i}${paragraph && (i + 1) % paragraph === 0 ? '\n\n' : ' '}`
        if (typeof switches().answerText === 'string') answer = switches().answerText
        const chunks = generated ? Array.from({ length: generated }, (_, i) => word(i)) : pieces(answer)
        if (generated) answer = chunks.join('')
        const holdAfter = switches().holdChatAtEnd ? chunks.length - 1 : 0
        stream.write(': the answer follows\n')
        stream.write(stream.line({ type: 'conversation', id: conversation.id }))
        let sent = ''
        for (const [i, text] of chunks.entries()) {
          await delay()
          if (!stream.open || app.data !== data) return app.HANDLED
          if (i === 2 && has('chat', 'error-mid-answer')) stream.write(stream.line({ type: 'error', message: 'The answer was interrupted.' }))
          if (i === 2 && has('chat', 'cut-mid-line')) {
            // The body ends inside a line: what came before stands, the half line is dropped.
            const line = stream.line({ type: 'chunk', text })
            stream.end(line.slice(0, Math.floor(line.length / 2)))
            message_('assistant', sent)
            return app.HANDLED
          }
          const line = stream.line({ type: 'chunk', text })
          if (has('chat', 'split-multibyte') && /[^\x00-\x7f]/.test(text)) await writeSplit(stream, line, switches().chunkDelayMs ?? 10)
          else stream.write(line)
          sent += text
          if (i === holdAfter && !(await holdWhile(data, 'holdChat', stream))) return app.HANDLED
        }
        if (!stream.open) return app.HANDLED
        if (citations.length) stream.write(stream.line({ type: 'citations', notes: citations }))
        message_('assistant', answer, citations)
        stream.end()
        return app.HANDLED
      },
      auth,
    )

    // ----- agent runs

    // Streams waiting for new events of a run, by run id.
    const watchers = new Map()

    function emit(data, run, type, payload = {}) {
      const event = { type, run_id: run.id, sequence: run.events.length + 1, payload, created_at: new Date().toISOString() }
      run.events.push(event)
      if (type === 'run_state' || type === 'done') {
        if (payload.state) run.state = payload.state
      }
      if (type === 'approval_required') run.state = 'awaiting_approval'
      if (type === 'final') run.narrative = payload.narrative ?? ''
      const session = data.ai.sessions.find((s) => s.id === run.conversation_id)
      if (session) session.updated_at = event.created_at
      for (const notify of watchers.get(run.id) ?? []) notify(event)
    }

    function findRun(ctx) {
      const run = ai().runs.find((r) => r.id === ctx.params.id && r.user_id === ctx.user.id)
      if (!run) throw new HttpError(404, 'Run not found')
      return run
    }

    function findSession(ctx) {
      const s = ai().sessions.find((x) => x.id === ctx.params.id && x.user_id === ctx.user.id)
      if (!s) throw new HttpError(404, 'Session not found')
      return s
    }

    const tagOf = (data, user, name) => data.tags.find((t) => t.user_id === user.id && t.name.toLowerCase() === name.toLowerCase())
    const noteRef = (note) => ({ note_id: note.id, title: note.title })

    /** The changes an instruction asks for, by three simple rules. */
    function planActions(data, user, instruction) {
      const tagRule = /\btag\b(.*?)\bwith\s+(?:the\s+tag\s+)?["']?([\p{L}\p{N}_-]+)["']?[.!]?\s*$/iu.exec(instruction)
      if (tagRule && !/^\s*(?:un)?tag\s*$/i.test(instruction)) {
        const middle = tagRule[1]
        const term = /(?:mention(?:s|ing)?|about|contain(?:s|ing)?|on)\s+["']?([\p{L}\p{N}_-]+)/iu.exec(middle)?.[1] ?? words(middle).at(-1)
        const tag = tagRule[2]
        const notes = term ? liveNotes(data, user).filter((n) => mentions(n, term)) : []
        return {
          term,
          actions: notes.map((n) => ({ tool: 'add_tag', preview: { note: n.title || 'Untitled', tag }, expected_version: n.version, target: { ...noteRef(n), tag } })),
          done: (count) => `Tagged ${count} note${count === 1 ? '' : 's'} with **${tag}**.`,
          none: `No notes mention "${term}".`,
        }
      }
      const untag = /\b(?:untag|remove\s+(?:the\s+)?tag)\s+["']?([\p{L}\p{N}_-]+)["']?(?:\s+from\b.*)?$/iu.exec(instruction)
      if (untag) {
        const tag = tagOf(data, user, untag[1])
        const carrying = tag ? new Set(data.noteTags.filter((l) => l.tag_id === tag.id).map((l) => l.note_id)) : new Set()
        const notes = liveNotes(data, user).filter((n) => carrying.has(n.id))
        return {
          term: untag[1],
          actions: notes.map((n) => ({ tool: 'remove_tag', preview: { note: n.title || 'Untitled', tag: untag[1] }, expected_version: n.version, target: { ...noteRef(n), tag: untag[1] } })),
          done: (count) => `Removed **${untag[1]}** from ${count} note${count === 1 ? '' : 's'}.`,
          none: `No notes carry the tag "${untag[1]}".`,
        }
      }
      const create = /\bcreate\s+(?:a\s+)?note\s+(?:called|titled|named)\s+["']?(.+?)["']?\s*$/iu.exec(instruction)
      if (create) {
        return {
          term: create[1],
          actions: [{ tool: 'create_note', preview: { title: create[1] }, target: { title: create[1] } }],
          done: () => `Created the note **${create[1]}**.`,
          none: '',
        }
      }
      return null
    }

    async function planRun(data, run, user) {
      const step = () => sleep(data.ai.switches.eventDelayMs ?? 10)
      const alive = () => app.data === data && data.ai.runs.includes(run)
      await step()
      if (!alive()) return
      emit(data, run, 'run_state', { state: 'planning' })
      await step()
      if (!alive()) return
      emit(data, run, 'thinking', { text: `Reading the instruction: "${run.instruction.slice(0, 200)}"` })
      await step()
      const plan = planActions(data, user, run.instruction)
      if (!plan) {
        emit(data, run, 'final', { narrative: 'I can tag notes ("tag notes that mention X with Y"), remove a tag ("untag Y") or create a note ("create a note called X"); nothing to change here.' })
        emit(data, run, 'done', { state: 'completed' })
        return
      }
      emit(data, run, 'tool_call', { tool: 'search_notes', call_id: 'call-1' })
      await step()
      if (!alive()) return
      emit(data, run, 'tool_result', { tool: 'search_notes', call_id: 'call-1', result: { count: plan.actions.length } })
      if (!(await holdWhile(data, 'holdAgent')) || !alive()) return
      if (plan.actions.length === 0) {
        emit(data, run, 'final', { narrative: plan.none })
        emit(data, run, 'done', { state: 'completed' })
        return
      }
      run.actions = plan.actions.map((a, i) => ({ state: 'pending', sequence: i + 1, tool_name: a.tool, risk: 'mutation', preview_json: a.preview, expected_version: a.expected_version, target: a.target }))
      run.closing = plan.done
      for (const a of run.actions) {
        await step()
        if (!alive()) return
        emit(data, run, 'action_proposed', { tool: a.tool_name })
      }
      await step()
      if (!alive()) return
      emit(data, run, 'approval_required', {
        action_count: run.actions.length,
        actions: run.actions.map((a) => ({ sequence: a.sequence, tool: a.tool_name, risk: a.risk, preview: a.preview_json, expected_version: a.expected_version })),
      })
    }

    /** Carries out one approved change; the text of its failure, or null. */
    function carryOut(data, user, action) {
      const t = action.target
      if (action.tool_name === 'create_note') {
        createNoteRecord(data, user, { title: t.title })
        return null
      }
      const note = data.notes.find((n) => n.id === t.note_id && n.user_id === user.id && !n.deleted_at)
      if (!note) return 'Note not found'
      if (typeof action.expected_version === 'number' && note.version !== action.expected_version) return 'Version conflict'
      let tag = tagOf(data, user, t.tag)
      if (action.tool_name === 'add_tag') {
        tag ??= createTagRecord(data, user, { name: t.tag })
        if (!data.noteTags.some((l) => l.note_id === note.id && l.tag_id === tag.id)) data.noteTags.push({ note_id: note.id, tag_id: tag.id })
      } else if (action.tool_name === 'remove_tag' && tag) {
        data.noteTags = data.noteTags.filter((l) => !(l.note_id === note.id && l.tag_id === tag.id))
      }
      return null
    }

    async function executeRun(data, run, user) {
      const step = () => sleep(data.ai.switches.eventDelayMs ?? 10)
      const alive = () => app.data === data && data.ai.runs.includes(run)
      emit(data, run, 'run_state', { state: 'executing' })
      let succeeded = 0
      for (const action of run.actions) {
        await step()
        if (!alive()) return
        const error = carryOut(data, user, action)
        action.state = error ? 'failed' : 'succeeded'
        if (error) emit(data, run, 'action_state', { sequence: action.sequence, tool: action.tool_name, state: 'failed', error })
        else {
          succeeded += 1
          emit(data, run, 'action_state', { sequence: action.sequence, tool: action.tool_name, state: 'succeeded' })
        }
      }
      const state = succeeded === run.actions.length ? 'completed' : succeeded === 0 ? 'failed' : 'partially_completed'
      const failed = run.actions.length - succeeded
      emit(data, run, 'final', { narrative: `${run.closing?.(succeeded) ?? 'Done.'}${failed ? ` ${failed} change${failed === 1 ? '' : 's'} failed.` : ''}` })
      emit(data, run, 'run_state', { state })
      emit(data, run, 'done', { state })
    }

    app.post(
      '/api/ai/agent/runs',
      (ctx) => {
        const { instruction, conversation_id, idempotency_key } = ctx.body ?? {}
        if (typeof instruction !== 'string' || instruction.trim() === '') throw new HttpError(400, 'Instruction is required')
        if (instruction.trim().length > MAX_INSTRUCTION) throw new HttpError(400, `Instruction must be at most ${MAX_INSTRUCTION} characters`)
        const data = app.data
        const shown = (run) => app.reply(201, { id: run.id, conversation_id: run.conversation_id, state: run.state })
        if (typeof idempotency_key === 'string' && idempotency_key !== '') {
          const again = data.ai.runs.find((r) => r.user_id === ctx.user.id && r.idempotency_key === idempotency_key)
          if (again) return shown(again)
        }
        let session
        if (conversation_id !== undefined && conversation_id !== null) {
          session = data.ai.sessions.find((s) => s.id === conversation_id && s.user_id === ctx.user.id)
          if (!session) throw new HttpError(404, 'Session not found')
        } else {
          session = { id: app.newId(), user_id: ctx.user.id, title: instruction.trim().slice(0, 60), updated_at: app.now() }
          data.ai.sessions.push(session)
        }
        const run = {
          id: app.newId(),
          user_id: ctx.user.id,
          conversation_id: session.id,
          instruction,
          idempotency_key: idempotency_key ?? null,
          state: 'queued',
          narrative: '',
          events: [],
          actions: [],
          created_at: app.now(),
        }
        data.ai.runs.push(run)
        session.updated_at = run.created_at
        void planRun(data, run, ctx.user)
        return shown(run)
      },
      auth,
    )

    app.get(
      '/api/ai/agent/runs',
      (ctx) => ({
        items: ai()
          .runs.filter((r) => r.user_id === ctx.user.id)
          .reverse()
          .slice(0, limitOf(ctx, 5))
          .map(({ id, state }) => ({ id, state })),
      }),
      auth,
    )

    app.get(
      '/api/ai/agent/runs/:id',
      (ctx) => {
        const run = findRun(ctx)
        return {
          run: { id: run.id, conversation_id: run.conversation_id, instruction: run.instruction, state: run.state },
          actions: run.actions.map(({ state, sequence, tool_name, risk, preview_json, expected_version }) => ({ state, sequence, tool_name, risk, preview_json, expected_version })),
        }
      },
      auth,
    )

    app.get('/api/ai/agent/runs/:id/timeline', (ctx) => ({ items: findRun(ctx).events.map(({ type, sequence, payload }) => ({ type, sequence, payload })) }), auth)

    app.get(
      '/api/ai/agent/runs/:id/events',
      async (ctx) => {
        const run = findRun(ctx)
        const after = has('agent', 'ignore-after') ? 0 : Number.parseInt(ctx.query.get('after') ?? '0', 10) || 0
        const endAtApproval = has('agent', 'end-at-approval')
        const unterminated = has('agent', 'last-line-unterminated')
        const stream = openStream(ctx.res, { crlf: has('agent', 'crlf') })
        const line = (e) => stream.line({ type: e.type, run_id: e.run_id, sequence: e.sequence, payload: e.payload })
        const ends = (e) => e.type === 'done' || (endAtApproval && e.type === 'approval_required')
        const finish = (e) => {
          // The last line may come without its line feed: the client reads it all the same.
          if (unterminated) stream.end(line(e).trimEnd())
          else stream.end(line(e))
        }
        // What happened already goes out in one write, as a server flushing its backlog would.
        const backlog = run.events.filter((e) => e.sequence > after)
        const last = backlog.at(-1)
        if (last && ends(last) && last === run.events.at(-1)) {
          stream.write(backlog.slice(0, -1).map(line).join(''))
          finish(last)
          return app.HANDLED
        }
        if (backlog.length) stream.write(backlog.map(line).join(''))
        if (TERMINAL.has(run.state) && run.events.at(-1)?.type === 'done') {
          stream.end()
          return app.HANDLED
        }
        if (endAtApproval && run.state === 'awaiting_approval') {
          stream.end()
          return app.HANDLED
        }
        const set = watchers.get(run.id) ?? new Set()
        watchers.set(run.id, set)
        const notify = (e) => (ends(e) ? finish(e) : stream.write(line(e)))
        set.add(notify)
        await new Promise((resolve) => {
          stream.closed.then(resolve)
          // A replaced data set ends what was following its runs.
          const check = setInterval(() => {
            if (app.data.ai.runs.includes(run)) return
            clearInterval(check)
            stream.end()
            resolve()
          }, 200)
          stream.closed.then(() => clearInterval(check))
        })
        set.delete(notify)
        if (set.size === 0) watchers.delete(run.id)
        return app.HANDLED
      },
      auth,
    )

    app.post(
      '/api/ai/agent/runs/:id/approve',
      (ctx) => {
        const run = findRun(ctx)
        if (run.state !== 'awaiting_approval') throw new HttpError(409, 'Run is not awaiting approval')
        run.state = 'executing'
        void executeRun(app.data, run, ctx.user)
        return {}
      },
      auth,
    )

    app.post(
      '/api/ai/agent/runs/:id/reject',
      (ctx) => {
        const run = findRun(ctx)
        if (run.state !== 'awaiting_approval') throw new HttpError(409, 'Run is not awaiting approval')
        for (const a of run.actions) a.state = 'rejected'
        const data = app.data
        emit(data, run, 'run_state', { state: 'rejected' })
        emit(data, run, 'final', { narrative: 'No changes were made.' })
        emit(data, run, 'done', { state: 'rejected' })
        return {}
      },
      auth,
    )

    // ----- agent sessions

    app.get(
      '/api/ai/agent/sessions',
      (ctx) => ({
        items: ai()
          .sessions.filter((s) => s.user_id === ctx.user.id)
          .sort((a, b) => b.updated_at.localeCompare(a.updated_at))
          .slice(0, limitOf(ctx, 30))
          .map(({ id, title, updated_at }) => ({ id, title, updated_at })),
      }),
      auth,
    )

    app.get(
      '/api/ai/agent/sessions/:id',
      (ctx) => {
        const s = findSession(ctx)
        return {
          id: s.id,
          title: s.title,
          runs: ai()
            .runs.filter((r) => r.conversation_id === s.id)
            .map((r) => ({ run_id: r.id, instruction: r.instruction, narrative: r.narrative, state: r.state })),
        }
      },
      auth,
    )

    app.delete(
      '/api/ai/agent/sessions/:id',
      (ctx) => {
        const s = findSession(ctx)
        ai().sessions = ai().sessions.filter((x) => x !== s)
        ai().runs = ai().runs.filter((r) => r.conversation_id !== s.id)
      },
      auth,
    )
  },
}
