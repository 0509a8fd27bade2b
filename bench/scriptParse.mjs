// Parse time of an ES module script, shared by the benchmarks that run it in
// a page (Chromium, the shell's WebKit): `timeParses.toString()` is handed to
// the page and called there.

/**
 * Compiles the script's text with `new Function` `runs` times and gives the
 * times in ms. A function body cannot hold the static imports at the head of
 * a module, so they are dropped first (the rest still names what they
 * bound, which compiling does not look up); a unique comment each time
 * defeats the engine's cache of compiled code.
 */
export function timeParses(text, runs) {
  const body = text.replace(/^(?:\s*import\s*(?:[^;"'`]*?from\s*)?["'][^"']*["'];?)+/, '')
  const times = []
  for (let i = 0; i < runs; i++) {
    const source = `${body}\n//${i}-${Math.random()}`
    const t0 = performance.now()
    new Function(source)
    times.push(performance.now() - t0)
  }
  return times
}
