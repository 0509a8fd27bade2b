// The confirmation dialog comes after the first page has drawn, and in the
// workspace once its start is over; a question asked before it is there is
// shown once it is, not lost.
import { flushPromises, mount } from '@vue/test-utils'
import PrimeVue from 'primevue/config'
import ConfirmationService from 'primevue/confirmationservice'
import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { createPinia } from 'pinia'
import App from './App.vue'
import { workspaceStartIsOver } from './workspaceStart'
// The page's stores, as the main page makes them.
import '@/app/stores'

const dialogText = () => document.body.querySelector('[role="alertdialog"]')?.textContent ?? null

function start() {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: { template: '<p>page</p>' } },
      { path: '/login', component: { template: '<p>sign in</p>' }, meta: { public: true } },
    ],
  })
  const wrapper = mount(App, { global: { plugins: [createPinia(), router, PrimeVue, ConfirmationService] }, attachTo: document.body })
  const ask = (message: string) => wrapper.vm.$confirm.require({ message, header: 'Delete Notebook', acceptLabel: 'Yes', rejectLabel: 'No' })
  return { router, wrapper, ask }
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('the confirmation dialog', () => {
  it('shows a question asked before it was there, once it is', async () => {
    const { wrapper, ask } = start()
    ask('Delete "Projects"?')
    await expect.poll(dialogText, { timeout: 5000 }).toContain('Delete "Projects"?')
    wrapper.unmount()
  })

  it('comes once the sign-in page has drawn, and asks what it is asked then', async () => {
    const { router, wrapper, ask } = start()
    await router.push('/login')
    await flushPromises()
    await expect.poll(() => wrapper.findComponent({ name: 'ConfirmDialog' }).exists(), { timeout: 5000 }).toBe(true)
    ask('Delete "Inbox"?')
    await expect.poll(dialogText).toContain('Delete "Inbox"?')
    wrapper.unmount()
  })

  it('comes in the workspace only once its start is over', async () => {
    const { router, wrapper } = start()
    await router.push('/')
    await flushPromises()
    // Well after the first frame, with the start not over, it is still not there.
    await new Promise((resolve) => setTimeout(resolve, 300))
    await flushPromises()
    expect(wrapper.findComponent({ name: 'ConfirmDialog' }).exists()).toBe(false)
    workspaceStartIsOver()
    await expect.poll(() => wrapper.findComponent({ name: 'ConfirmDialog' }).exists(), { timeout: 5000 }).toBe(true)
    wrapper.unmount()
  })
})
