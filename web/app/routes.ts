// Routes and the login guard: the one module that knows every page, so the
// layers below it need not. Only /login and /public/:token are open without a
// sign-in; every other path, unknown ones included, waits for the
// auth store's one-time start and goes to /login when nobody is signed in.
import { watch } from 'vue'
import { createRouter, createWebHistory, type RouteLocationNormalized, type RouteRecordRaw, type RouterHistory } from 'vue-router'
import { USER_KEY } from '@/core/client/authStore'
import { useAuthStore } from '@/core/desktop/desktopAuthStore'
import { setLoginNavigation } from '@/core/desktop/loginNavigation'
import LoginPage from '@/login/LoginPage.vue'
import { lazy, preloadPages } from '@/core/pagePreload'
import { startDataStorage } from '@/data/storageStart'
import { afterFrame, nextTask } from '@/shared/pageTasks'
import { requestNoteAhead } from '../editor/page/requestAhead'
import { useNotesStore } from './stores'
import { workspaceStartIsOver } from './workspaceStart'

declare module 'vue-router' {
  interface RouteMeta {
    /** Open without a sign-in. */
    public?: boolean
  }
}

const noteEditorPage = lazy(() => import('../editor/NoteEditorPage.vue'))

export const routes: RouteRecordRaw[] = [
  { path: '/login', component: LoginPage, meta: { public: true } },
  // Every page but the sign-in page is loaded when its route is first
  // opened, so the sign-in page pays for neither the workspace nor the editor.
  { path: '/public/:token', component: lazy(() => import('../workspace/PublicNotePage.vue')), meta: { public: true } },
  {
    path: '/',
    component: lazy(() => import('../workspace/DefaultLayout.vue')),
    children: [
      { path: '', component: lazy(() => import('../workspace/WelcomePage.vue')) },
      { path: 'settings', component: lazy(() => import('../settings/SettingsPage.vue')) },
      { path: 'trash', component: lazy(() => import('../workspace/TrashPage.vue')) },
      {
        path: 'notes/:id',
        component: noteEditorPage,
        // Entering from another page: the note is asked for now, beside the page's code.
        beforeEnter: (to) => {
          const id = to.params.id
          if (typeof id === 'string' && id !== '') requestNoteAhead(id, (noteId) => useNotesStore().fetchNote(noteId))
        },
      },
    ],
  },
]

export async function loginGuard(to: RouteLocationNormalized, from?: RouteLocationNormalized): Promise<true | string> {
  if (to.meta.public) return true
  // The workspace's stores read their caches synchronously: the storage they
  // live in opens while the sign-in is read, and the page waits for both.
  const storage = startDataStorage()
  const auth = useAuthStore()
  // Nobody signed in leaves no user record: show the sign-in form at once
  // instead of waiting for the credential store, which may be slow to answer
  // (a keyring prompt). The sign-in page finishes reading the tokens and
  // goes on to the workspace should it find some after all.
  if (!auth.isAuthenticated && localStorage.getItem(USER_KEY) === null) {
    void auth.init()
    return '/login'
  }
  preloadPages(to)
  await auth.init()
  if (!auth.isAuthenticated) return '/login'
  await storage
  // The storage's last reads end in this task; the workspace's stores, made
  // next, take the cached list in a task of their own.
  await nextTask()
  // Entering the workspace with no note list to show yet (a first sign-in):
  // the list is asked for now, while the workspace's code loads and mounts,
  // rather than once it has mounted.
  const inWorkspace = (r: RouteLocationNormalized | undefined) => r?.matched[0]?.path === '/'
  const entering = inWorkspace(to) && !inWorkspace(from)
  if (entering) useNotesStore().prefetchNotes()
  // Entering the workspace (from the sign-in form, or at a start), what the
  // sign-in, the storage's last reads and this guard did is drawn before the
  // workspace is built: in one frame with the workspace's first render they
  // made a wait of over 50 ms between frames.
  if (entering) await afterFrame()
  return true
}

const QUIET_BEFORE_PRELOAD_MS = 1000
let notePagePreloading = false
/**
 * The note page's code is the largest the workspace needs, and loading it
 * made up most of the first note's opening. It is loaded once the workspace
 * has its note list and the page has been quiet for a moment: running it
 * costs a long frame, which must not fall into the list's own start.
 */
function preloadNotePage(): void {
  if (notePagePreloading) return
  notePagePreloading = true
  const store = useNotesStore()
  let timer: ReturnType<typeof setTimeout> | null = null
  const load = () => void noteEditorPage().catch(() => undefined)
  const stop = watch(
    () => store.listLoading,
    (busy) => {
      if (timer !== null) clearTimeout(timer)
      timer = null
      if (busy) return
      timer = setTimeout(() => {
        stop()
        workspaceStartIsOver()
        if (typeof requestIdleCallback === 'function') requestIdleCallback(load, { timeout: 2000 })
        else load()
      }, QUIET_BEFORE_PRELOAD_MS)
    },
    { immediate: true },
  )
}

export function createAppRouter(history: RouterHistory = createWebHistory('/')) {
  const router = createRouter({ history, routes })
  router.beforeEach(loginGuard)
  router.afterEach((to, _from, failure) => {
    if (!failure && !to.meta.public) preloadNotePage()
  })
  return router
}

export const router = createAppRouter()
setLoginNavigation(() => router.push('/login'))
