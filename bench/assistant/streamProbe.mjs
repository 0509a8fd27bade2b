// What the assistant benchmarks measure inside the page, the same way in
// either engine: `installStreamProbe` is sent as its source text and uses
// nothing from this module; `summariseFrames` runs in Node on what it gathered.
//
// The probe wraps the page's `fetch`: the chunks of an assistant stream pass
// through it and it notes when each arrives. While a chat answer streams it
// also runs its own animation-frame loop, which measures per frame:
//   - the frame's interval (from the previous frame's callbacks to this one's);
//   - the frame's work: from its callbacks, which run before the page's own
//     (the loop asks for the next frame before anything else does), to a task
//     queued from there, which runs once the page's callbacks, style, layout
//     and paint of that frame are done, and after any chunk that was waiting
//     to be read;
//   - how many chunks came since the previous frame, which the page draws in
//     this one;
// and the end of the work of the frame that first shows the finished answer
// (its Markdown view) after the body ended.
// The cost per chunk is a frame's work divided by the chunks it drew; a
// chunk's time to the next frame runs from its arrival to the end of the
// work of the frame that drew it (the wait for that frame included). (That
// figure came from a frame and a timer asked for by every chunk before; the
// loop measures the same without adding 2,000 of each to the page's work.)

export function installStreamProbe() {
  const FINISHED = '.ai-msg--assistant:not(.ai-msg--streaming) .ai-markdown'
  const probe = { chunks: [], toNextFrame: [], responseAt: 0, frames: [], idleFrame: 0, streaming: false, bodyEnded: false, finishedAt: 0 }
  window.__probe = probe
  const realFetch = window.fetch
  const channel = new MessageChannel()
  let frameStart = 0
  let frameChunks = 0
  let arrived = 0
  channel.port1.onmessage = () => {
    const frame = probe.frames.at(-1)
    const now = performance.now()
    frame.work = now - frameStart
    // Each chunk the frame drew, from its arrival to the end of this frame's work.
    for (let i = frame.firstChunk; i < frame.firstChunk + frame.chunks; i++) probe.toNextFrame.push(now - probe.chunks[i])
    // The answer is finished once its bubble holds the Markdown view; the loop stops after that frame.
    if (probe.bodyEnded && document.querySelector(FINISHED)) {
      probe.finishedAt = now
      probe.streaming = false
    }
  }
  const loop = () => {
    if (!probe.streaming) return
    frameStart = performance.now()
    frameChunks = arrived
    arrived = 0
    probe.frames.push({ at: frameStart, chunks: frameChunks, work: 0, firstChunk: probe.chunks.length - frameChunks })
    channel.port2.postMessage(0)
    requestAnimationFrame(loop)
  }
  window.fetch = async (input, init) => {
    const response = await realFetch(input, init)
    const url = String(typeof input === 'string' ? input : input.url)
    if (!/\/api\/ai\/(chat|agent\/runs\/[^/]+\/events)/.test(url) || !response.body) return response
    probe.responseAt = performance.now()
    const chat = url.includes('/api/ai/chat')
    if (chat) {
      probe.streaming = true
      requestAnimationFrame(loop)
    }
    const timed = new TransformStream({
      transform(chunk, controller) {
        const at = performance.now()
        probe.chunks.push(at)
        arrived++
        controller.enqueue(chunk)
      },
      flush() {
        if (chat) probe.bodyEnded = true
      },
    })
    return new Response(response.body.pipeThrough(timed), { status: response.status, headers: response.headers })
  }
  window.__nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))
  // The display's frame, from 30 frames of an idle page.
  window.__measureIdleFrame = async () => {
    const times = []
    for (let i = 0; i <= 30; i++) times.push(await new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))))
    const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b)
    probe.idleFrame = gaps[Math.floor(gaps.length / 2)]
    return probe.idleFrame
  }
}

const sorted = (xs) => [...xs].sort((a, b) => a - b)
export const pct = (xs, p) => (xs.length === 0 ? NaN : sorted(xs)[Math.min(xs.length - 1, Math.max(0, Math.ceil(xs.length * p) - 1))])

/**
 * Per-frame figures of one streamed answer, from the first frame after the
 * first chunk to the frame after the last one.
 */
export function summariseFrames(probe) {
  const { frames } = probe
  const intervals = frames.slice(1).map((f, i) => f.at - frames[i].at)
  const drawing = frames.filter((f) => f.chunks > 0)
  const perChunk = []
  for (const f of drawing) for (let k = 0; k < f.chunks; k++) perChunk.push(f.work / f.chunks)
  return {
    displayFrame: probe.idleFrame,
    intervals,
    dropped: intervals.filter((d) => d > 1.5 * probe.idleFrame).length,
    frameWork: drawing.map((f) => f.work),
    perChunk,
  }
}

/** The chat answers the benchmarks stream: 2,000 chunks of a word each, as one paragraph or with a blank line after every 40 words. */
export const ANSWER_CHUNKS = 2000
export const ANSWER_SHAPES = { 'one paragraph': null, 'paragraphs of 40 words': 40 }

/** The figures of one build and answer shape, over its runs. */
export function chatFigures() {
  return { lastByteToPaint: [], perChunk: [], frameWork: [], costPerChunk: [], intervals: [], dropped: 0, frames: 0, displayFrame: [] }
}

/** Adds one streamed answer's probe to `figures`. */
export function addAnswer(figures, probe) {
  const frames = summariseFrames(probe)
  figures.lastByteToPaint.push(probe.finishedAt - probe.chunks.at(-1))
  figures.perChunk.push(...probe.toNextFrame)
  figures.frameWork.push(...frames.frameWork)
  figures.costPerChunk.push(...frames.perChunk)
  figures.intervals.push(...frames.intervals)
  figures.dropped += frames.dropped
  figures.frames += frames.intervals.length
  figures.displayFrame.push(frames.displayFrame)
}
