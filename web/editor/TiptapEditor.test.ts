import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { describe, expect, it } from 'vitest'
import TiptapEditor from './TiptapEditor.vue'

async function mounted(content: string) {
  const wrapper = mount(TiptapEditor, { props: { content, noteId: 'n1' }, attachTo: document.body })
  await nextTick()
  return wrapper
}

describe('content in and out', () => {
  it('an echoed update changes nothing; other content replaces the document without an update', async () => {
    const w = await mounted('<p>one</p>')
    const pm = w.find('.quorin-editor')
    expect(pm.exists()).toBe(true)
    const before = pm.element.innerHTML
    await w.setProps({ content: '<p>one</p>' })
    expect(pm.element.innerHTML).toBe(before)
    await w.setProps({ content: '<h2>two</h2>' })
    expect(w.find('.quorin-editor h2').text()).toBe('two')
    expect(w.emitted('update')).toBeUndefined()
    w.unmount()
  })
})
