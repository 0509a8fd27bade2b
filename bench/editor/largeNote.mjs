// The long note the editor benchmarks open and type into: about `bytes` of
// content as the editor writes it, of every common kind (headings,
// paragraphs with marks and a link, nested lists, task lists, tables, code
// blocks), ending in a paragraph with a known text.

export const END_MARKER = 'End of the large note'

export function largeContent(bytes) {
  const parts = []
  let size = 0
  for (let i = 0; size < bytes; i++) {
    const section = [
      `<h2>Section ${i}</h2>`,
      `<p>Paragraph ${i} with <strong>bold</strong>, <em>italic</em>, <code>code</code> and a <a target="_blank" rel="noopener noreferrer nofollow" href="https://example.org/${i}">link</a>. Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore.</p>`,
      `<ul><li><p>First point ${i}</p></li><li><p>Second point</p><ul><li><p>Nested point</p></li></ul></li></ul>`,
      `<ul data-type="taskList"><li class="task-item" data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked"><span></span></label><div><p>Done ${i}</p></div></li><li class="task-item" data-checked="false" data-type="taskItem"><label><input type="checkbox"><span></span></label><div><p>Open ${i}</p></div></li></ul>`,
      `<table style="min-width: 75px;"><colgroup><col style="min-width: 25px;"><col style="min-width: 25px;"><col style="min-width: 25px;"></colgroup><tbody><tr><th><p>Name</p></th><th><p>Value</p></th><th><p>Note</p></th></tr><tr><td><p>row ${i}</p></td><td><p>${i * 7}</p></td><td><p>text</p></td></tr></tbody></table>`,
      `<pre class="code-block"><code class="language-ts">function f${i}(x: number): number {\n  return x * ${i}\n}</code></pre>`,
    ].join('')
    parts.push(section)
    size += section.length
  }
  parts.push(`<p>${END_MARKER}</p>`)
  return parts.join('')
}
