// The notes of the openings benchmarks (`shellOpenings.mjs` in the shell,
// `openingsChromium.mjs` in Chromium) and the page function that opens one.
import { DEMO_EMAIL, findUserByEmail } from '../../tests/fixture-server/routes/auth.mjs'
import { createNoteRecord } from '../../tests/fixture-server/routes/notes.mjs'
import { seedLargeAccount } from '../web/largeAccountSeed.mjs'

// A small PNG (a 4 x 4 square), inside the content: the image's node view
// without a request.
const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEklEQVR4nGP4z8AARwzEcQAA7UAP8YF2x3cAAAAASUVORK5CYII='

/** A note with formulas and a diagram of its own (nothing to serve from a cache of earlier renderings), an image and a table. */
const richContent = (i) =>
  `<h2>Rich note ${i}</h2>` +
  `<p>Inline <span data-math-inline="" class="math-inline" latex="e^{i\\pi k_{${i}}} + ${i} = 0">e^{i\\pi k_{${i}}} + ${i} = 0</span> in text.</p>` +
  `<div data-math-block="" class="math-block" latex="\\sum_{n=1}^{${i + 2}} \\frac{1}{n^{${(i % 7) + 2}}}">\\sum_{n=1}^{${i + 2}} \\frac{1}{n^{${(i % 7) + 2}}}</div>` +
  `<div data-mermaid="" class="mermaid-block" code="graph TD&#10;  A${i}[Start ${i}] --> B${i}{Choice}&#10;  B${i} --> C${i}[Left]&#10;  B${i} --> D${i}[Right]">graph TD</div>` +
  `<p><img src="${PNG}" alt="square ${i}"></p>` +
  `<table><tbody><tr><th><p>a</p></th><th><p>b ${i}</p></th></tr><tr><td><p>${i}</p></td><td><p>${i * 2}</p></td></tr></tbody></table>` +
  `<p>Rich end ${i}</p>`

/**
 * Seeds the large account (`notes` short notes in 100 notebooks) and the
 * rich notes, and gives the order of `openings` openings, each of a note of
 * its own: every `richEvery`th a rich note, the others short ones.
 */
/** The options both opening loops take (parseArgs form). */
export const OPENING_OPTIONS = {
  notes: { type: 'string', default: '10000' },
  openings: { type: 'string', default: '600' },
  every: { type: 'string', default: '50' },
  'rich-every': { type: 'string', default: '4' },
}

export function seedOpenings(api, { notes, openings, richEvery }) {
  seedLargeAccount(api, { notes, notebooks: 100 })
  const rich = []
  const plain = []
  api.seed((data) => {
    const user = findUserByEmail(data, DEMO_EMAIL)
    const richCount = richEvery > 0 ? Math.ceil(openings / richEvery) : 0
    for (let i = 0; i < richCount; i++) rich.push(createNoteRecord(data, user, { title: `Rich note ${i}`, content: richContent(i) }))
    for (const n of data.notes) {
      if (n.user_id === user.id && n.type === 'note' && n.title.startsWith('Note ')) plain.push(n)
    }
  })
  const order = []
  for (let i = 0, r = 0, p = 0; i < openings; i++) {
    if (richEvery > 0 && i % richEvery === richEvery - 1) {
      const n = rich[r++ % rich.length]
      order.push({ id: n.id, marker: n.content.match(/<p>(Rich end \d+)<\/p>$/)[1], rich: true })
    } else {
      const n = plain[p++ % plain.length]
      order.push({ id: n.id, marker: n.content.match(/<p>(Paragraph of note \d+,)/)[1], rich: false })
    }
  }
  return order
}

/**
 * In the page: opens note `id` by route, as a note link does, and resolves
 * with the ms until its last paragraph `marker` is in the editor, plus a
 * frame; a rich note is then left until its diagram is drawn (at most 5 s).
 */
export async function openByRoute(id, marker, rich) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)))
  const router = document.querySelector('#app').__vue_app__.config.globalProperties.$router
  const start = performance.now()
  void router.push(`/notes/${id}`)
  for (;;) {
    const editor = document.querySelector('.note-content .tiptap[contenteditable="true"]')
    if (editor && editor.lastElementChild?.textContent.includes(marker)) break
    await frame()
  }
  await frame()
  const ms = performance.now() - start
  if (rich) {
    const until = performance.now() + 5000
    while (!document.querySelector('.mermaid-svg svg, .mermaid-error') && performance.now() < until) await frame()
  }
  return ms
}
