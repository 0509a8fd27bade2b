// @vitest-environment jsdom
// Benchmark of opening long notes in slices (not a test), in jsdom: the
// first screen alone, and the first screen with every slice after it,
// against the whole note built into one editor (the reference). Notes at the
// sizes the editor really slices: mixed content and a run of code blocks.
// Each note is first checked once: the sliced note must be the whole one.
//
//   npx vitest bench --run bench/editor/openingSlices.bench.ts
import { bench, describe } from 'vitest'
import { OPENING_SIZES } from '../../web/editor/content/openingSlices'
import { largeContent } from './largeNote.mjs'
import { slicedEditor, wholeEditor as whole } from './slicedEditor'

const NOTES: [string, string][] = [
  ['mixed content, 200 kB', largeContent(200_000)],
  ['3000 code blocks', Array.from({ length: 3000 }, (_, i) => `<pre><code>line ${i}\nhttps://example.org/${i}</code></pre>`).join('') + '<p>end</p>'],
]

/** Opens `html` in slices; with `all`, runs every slice. The editor and its opening, for the check. */
function sliced(html: string, all: boolean) {
  const { editor, opening, queue } = slicedEditor(html)
  if (all) while (queue.length > 0) queue.shift()!()
  return { editor, opening }
}

function check(name: string, html: string): void {
  if (html.length < OPENING_SIZES.slicedFrom) throw new Error(`${name}: too short to be sliced`)
  const { editor, opening } = sliced(html, true)
  const blocks = [...opening.head]
  editor.state.doc.forEach((n) => {
    blocks.push(n)
  })
  blocks.push(...opening.tail)
  const reference = whole(html)
  const same = JSON.stringify(editor.schema.topNodeType.create(null, blocks).toJSON()) === JSON.stringify(reference.state.doc.toJSON())
  editor.destroy()
  reference.destroy()
  if (!same) throw new Error(`${name}: the sliced note is not the whole note`)
}

// A few runs each: one run takes seconds in jsdom.
const RUNS = { iterations: 5, time: 0, warmupIterations: 1 }

for (const [name, html] of NOTES) {
  describe(name, () => {
    check(name, html)
    bench('whole note in one editor (reference)', () => {
      whole(html).destroy()
    }, RUNS)
    bench('first screen', () => {
      sliced(html, false).editor.destroy()
    }, RUNS)
    bench('first screen and every slice', () => {
      sliced(html, true).editor.destroy()
    }, RUNS)
  })
}
