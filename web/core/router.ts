// Routes and the login guard. Only /login and /public/:token are open
// without a sign-in; every other path, unknown ones included, waits for the
// auth store's one-time start and goes to /login when nobody is signed in.
import { createRouter, createWebHistory, type RouteLocationNormalized, type RouteRecordRaw, type RouterHistory } from 'vue-router'
import DefaultLayout from '../workspace/DefaultLayout.vue'
import PublicNotePage from '../workspace/PublicNotePage.vue'
import TrashPage from '../workspace/TrashPage.vue'
import WelcomePage from '../workspace/WelcomePage.vue'
import NoteEditorPage from '../editor/NoteEditorPage.vue'
import SettingsPage from '../settings/SettingsPage.vue'
import { useAuthStore } from './desktop/auth'
import { setLoginNavigation } from './desktop/loginNavigation'
import LoginPage from './login/LoginPage.vue'

declare module 'vue-router' {
  interface RouteMeta {
    /** Open without a sign-in. */
    public?: boolean
  }
}

export const routes: RouteRecordRaw[] = [
  { path: '/login', component: LoginPage, meta: { public: true } },
  { path: '/public/:token', component: PublicNotePage, meta: { public: true } },
  {
    path: '/',
    component: DefaultLayout,
    children: [
      { path: '', component: WelcomePage },
      { path: 'settings', component: SettingsPage },
      { path: 'trash', component: TrashPage },
      { path: 'notes/:id', component: NoteEditorPage },
    ],
  },
]

export async function loginGuard(to: RouteLocationNormalized): Promise<true | string> {
  if (to.meta.public) return true
  const auth = useAuthStore()
  await auth.init()
  return auth.isAuthenticated ? true : '/login'
}

export function createAppRouter(history: RouterHistory = createWebHistory('/')) {
  const router = createRouter({ history, routes })
  router.beforeEach(loginGuard)
  return router
}

export const router = createAppRouter()
setLoginNavigation(() => router.push('/login'))
