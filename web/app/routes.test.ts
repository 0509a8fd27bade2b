import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import DefaultLayout from '../workspace/DefaultLayout.vue'
import SettingsPage from '../settings/SettingsPage.vue'
import { removeToken, writeToken } from '../core/credentials/tokenStorage'
import { USER_KEY } from '../core/client/authStore'
import { createAppRouter } from './routes'
import { useAuthStore } from './stores'

// Outside the shell the token storage keeps the tokens in memory.
async function storeSignIn(signedIn: boolean) {
  if (signedIn) {
    await writeToken('access_token', 'opaque-token')
    localStorage.setItem(USER_KEY, JSON.stringify({ id: 'u1', email: 'a@b.c', display_name: 'A', email_verified_at: null }))
  } else {
    await removeToken('access_token')
    localStorage.removeItem(USER_KEY)
  }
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

  it('shows the sign-in page without waiting for the credential store when no user record is kept', async () => {
    await storeSignIn(false)
    // Tokens still held without a user record: the sign-in page takes over and
    // moves on once the store has answered.
    await writeToken('access_token', 'opaque-token')
    expect((await visit('/settings')).fullPath).toBe('/login')
    expect(useAuthStore().isAuthenticated).toBe(true)
  })
})
