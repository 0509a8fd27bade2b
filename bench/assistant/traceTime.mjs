// Where a page's main thread spent its time in a Chromium trace: between the
// first and the last chunk of the traced stream (its `console.timeStamp`
// marks would be neater, but the stream's own events bound it as well), the
// busy time (top-level tasks) and the self time of each kind of trace event.

export function mainThreadTime(trace, chunks) {
  const events = trace.traceEvents ?? trace
  const names = events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  // The page's renderer is the one whose main thread ran the most script.
  let main = null
  let most = -1
  for (const n of names) {
    const calls = events.filter((e) => e.pid === n.pid && e.tid === n.tid && e.name === 'FunctionCall').length
    if (calls > most) [main, most] = [n, calls]
  }
  const mine = events
    .filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && typeof e.dur === 'number')
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur)
  const tasks = mine.filter((e) => e.name === 'ThreadControllerImpl::RunTask' || e.name === 'RunTask')
  // The stream's span: from the first to the last task that handled a chunk of it.
  const reads = mine.filter((e) => e.name === 'FunctionCall' || e.name === 'v8.callFunction' || e.name === 'RunMicrotasks')
  const from = reads.length ? reads[0].ts : 0
  const to = reads.length ? reads.at(-1).ts + reads.at(-1).dur : Infinity
  let busy = 0
  let end = 0
  for (const t of tasks) {
    if (t.ts < from || t.ts > to) continue
    const start = Math.max(t.ts, end)
    if (t.ts + t.dur > start) busy += t.ts + t.dur - start
    end = Math.max(end, t.ts + t.dur)
  }
  // Self time per event name: each event's time less that of the events nested in it.
  const self = new Map()
  const stack = []
  for (const e of mine) {
    if (e.ts < from || e.ts > to) continue
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop()
    const parent = stack.at(-1)
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - Math.min(e.dur, parent.ts + parent.dur - e.ts))
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur)
    stack.push(e)
  }
  const top = [...self].map(([k, v]) => [k, v / 1000]).sort((a, b) => b[1] - a[1]).slice(0, 15)
  return { busy: busy / 1000, span: (to - from) / 1000, perChunk: busy / 1000 / chunks, top }
}

/** Self time per script function in a CPU profile (the DevTools protocol's), largest first. */
export function selfTimeByFunction(profile, count = 15) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]))
  const self = new Map()
  profile.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000)
  })
  return [...self].filter(([k]) => !/^\((idle|program)\)/.test(k)).sort((a, b) => b[1] - a[1]).slice(0, count)
}
