import { describe, expect, it } from 'vitest'
import { noteExcerpt } from './noteExcerpt'
import { rankSearchAnswer } from './searchResults'
import { noteText } from './noteText'

describe('noteText', () => {
  it.each([
    ['paragraph after paragraph', '<p>offline mode.</p><p>Tasks</p>', 'offline mode. Tasks'],
    [
      'a heading and a task list',
      '<p>offline mode.</p><h2>Tasks</h2><ul data-type="taskList"><li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>Write the plan</p></div></li></ul>',
      'offline mode. Tasks Write the plan',
    ],
    ['list items', '<ul><li><p>one</p></li><li><p>two</p></li></ul><ol><li><p>three</p></li></ol>', 'one two three'],
    ['table cells', '<table><tbody><tr><th><p>Name</p></th><th><p>Due</p></th></tr><tr><td><p>Plan</p></td><td><p>May</p></td></tr></tbody></table>', 'Name Due Plan May'],
    ['a line break, a rule and a quote', '<p>first<br>second</p><hr><blockquote><p>quoted</p></blockquote><pre><code>code</code></pre>', 'first second quoted code'],
    ['an image between two words', '<p>before<img src="a.png">after</p>', 'before after'],
    ['inline marks inside a word', '<p><strong>W</strong>ord <em>it</em>a<code>lic</code> <a href="x">li</a>nk <mark>hi</mark>gh<s>s</s><u>u</u></p>', 'Word italic link highsu'],
    ['upper-case tags', '<P>A</P><DIV>B</DIV><STRONG>C</STRONG>D', 'A B CD'],
    ['character references', '<p>fish&amp;chips&nbsp;x</p>', 'fish chips x'],
    ['no content', null, ''],
    ['only tags', '<p></p><p><br></p>', ''],
  ])('%s', (_name, html, text) => {
    expect(noteText(html)).toBe(text)
  })

  it('is what the home page card and a search hit show', () => {
    const content = '<p>offline mode.</p><h2>Tasks</h2><p>Write the plan</p>'
    expect(noteExcerpt(content)).toBe('offline mode. Tasks Write the plan')
    const [hit] = rankSearchAnswer([{ id: 'n1', title: 'Plan', content, type: 'note', parent_id: null }], 'tasks')
    expect(hit.snippet).toBe('offline mode. Tasks Write the plan')
  })
})
