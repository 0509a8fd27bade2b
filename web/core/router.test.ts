import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import DefaultLayout from '../workspace/DefaultLayout.vue'
import SettingsPage from '../settings/SettingsPage.vue'
import { removeToken, writeToken } from './auth/tokenStorage'
import { useAuthStore } from './desktop/stores'
import { createAppRouter } from './router'

// Outside the shell the token storage keeps the tokens in memory.
async function storeSignIn(signedIn: boolean) {
  if (signedIn) await writeToken('access_token', 'opaque-token')
  else await removeToken('access_token')
}

async function visit(path: string) {
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  return router.currentRoute.value
}

beforeEach(() => {
  setActivePinia(createPinia())
})

describe('login guard', () => {
  it.each([
    ['a private page', '/settings'],
    ['the home page', '/'],
    ['a path no route matches', '/no/such/page'],
  ])('sends a signed-out user from %s to /login', async (_, path) => {
    await storeSignIn(false)
    expect((await visit(path)).fullPath).toBe('/login')
  })

  it('lets a signed-in user reach a page inside the main layout, and an unknown path as an empty page', async () => {
    await storeSignIn(true)
    const settings = await visit('/settings')
    expect(settings.fullPath).toBe('/settings')
    expect(settings.matched.map((r) => r.components?.default)).toEqual([DefaultLayout, SettingsPage])
    const unknown = await visit('/no/such/page')
    expect(unknown.fullPath).toBe('/no/such/page')
    expect(unknown.matched).toEqual([])
  })

  it.each(['/login', '/public/abc123'])('opens %s without loading the sign-in state', async (path) => {
    await storeSignIn(true)
    expect((await visit(path)).fullPath).toBe(path)
    expect(useAuthStore().isAuthenticated).toBe(false)
  })
})
