// @vitest-environment jsdom
// Every example of the CommonMark suite goes Markdown -> content -> Markdown
// -> content: the visible text must survive, and a second round must change
// nothing where Markdown can say what the content holds.
import { createRequire } from 'node:module'
import { describe, expect, it } from 'vitest'
import { contentToMarkdown } from './markdownConverter'
import { markdownToContent } from './markdownRenderer'

interface Example {
  markdown: string
  number: number
  section: string
}

const examples: Example[] = createRequire(import.meta.url)('commonmark-spec').tests

/** The words a reader sees: scripts and styles left out, a line break counted as a space. */
function visibleText(html: string): string {
  const t = document.createElement('template')
  t.innerHTML = html
  for (const hidden of t.content.querySelectorAll('script, style, template, noscript')) hidden.remove()
  for (const br of t.content.querySelectorAll('br')) br.replaceWith(' ')
  return (t.content.textContent ?? '').replace(/\s+/g, ' ').trim()
}

interface Outcome {
  example: Example
  lostText: boolean
  unstable: boolean
}

function roundTrip(example: Example): Outcome {
  const first = markdownToContent(example.markdown)
  const md1 = contentToMarkdown(first)
  const second = markdownToContent(md1)
  const md2 = contentToMarkdown(second)
  const third = markdownToContent(md2)
  return {
    example,
    lostText: visibleText(first) !== visibleText(second),
    unstable: second !== third || md1 !== md2,
  }
}

describe('CommonMark examples through the Markdown round trip', () => {
  const outcomes = examples.map(roundTrip)
  it('keeps the visible text of every example and settles after one round', () => {
    const lost = outcomes.filter((o) => o.lostText)
    const unstable = outcomes.filter((o) => o.unstable)
    console.log(`CommonMark round trip: ${outcomes.length} examples, ${lost.length} lose or change text, ${unstable.length} change again on a second round`)
    expect(lost.map((o) => o.example.number)).toEqual([])
    expect(unstable.map((o) => o.example.number)).toEqual([])
  })
})
