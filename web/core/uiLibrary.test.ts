// The UI library is installed without working its theme out; the theme is
// applied when first wanted, and a library component already on the page
// then takes its styles too.
import { flushPromises, mount } from '@vue/test-utils'
import Button from 'primevue/button'
import { afterEach, describe, expect, it } from 'vitest'
import { h } from 'vue'
import { applyUiTheme } from '@/shared/uiTheme'
import { installUiLibrary } from './uiLibrary'

const styleNamed = (name: string) => document.head.querySelector(`style[data-primevue-style-id="${name}"]`)?.textContent ?? null

afterEach(() => {
  document.body.innerHTML = ''
})

describe('the UI library', () => {
  it('works its theme out only when it is wanted, and styles what it already drew', async () => {
    const wrapper = mount(() => h(Button, { label: 'Yes' }), { global: { plugins: [{ install: installUiLibrary }] }, attachTo: document.body })
    await flushPromises()
    expect(styleNamed('primitive-variables')).toBeNull()
    expect(styleNamed('button-style')).toBeNull()

    applyUiTheme()
    await flushPromises()
    // The brand's accent is in the theme's colours, and the button drawn before has its styles.
    expect(styleNamed('semantic-variables')).toMatch(/#f15a24/i)
    expect(styleNamed('button-style')).toContain('.p-button')
    wrapper.unmount()
  })
})
