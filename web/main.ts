// Page script of the main window: sets the client layer up, then creates
// and mounts the application.
import './data/earlyStorage'
import './core/credentials/earlyTokens'
import './styles/main.css'
import { createPinia } from 'pinia'
import { createApp } from 'vue'
import App from './app/App.vue'
import { registerAiTransport } from './core/desktop/aiTransport'
import './core/desktop/desktopApi'
// The store hooks are made before the router, auth first (see app/stores).
import './app/stores'
import { provideFeatureParts } from './app/provideFeatureParts'
import { router } from './app/routes'
import { hasShell } from './core/shell/bridge'
import { callShell } from './core/shell/shellCommands'
import { markDarkBeforeMount } from './core/theme'
import { afterFrame, nextTask } from './shared/pageTasks'

// Loading the desktop modules above registered the API client and made the
// store hooks and the router; what follows runs once per page.
registerAiTransport()
markDarkBeforeMount()

// The router starts the first navigation now: its guard opens the storage
// and reads the sign-in. The UI library (its code, and the theme's styles it
// works out) and the first render come after a frame, each in a task of its
// own: in one task with the evaluation of this code, or with each other,
// they held the page for a long frame.
const uiLibrary = import('./core/uiLibrary')
const app = createApp(App).use(createPinia()).use(router)
void Promise.all([uiLibrary, afterFrame()]).then(async ([{ installUiLibrary }]) => {
  installUiLibrary(app)
  provideFeatureParts(app)
  await nextTask()
  app.mount('#app')

  // Once the first route has drawn a frame the shell makes its hidden
  // quick-note window: that window's web process starting any earlier slows
  // this page's first paint.
  void router.isReady().then(() =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (hasShell()) callShell('window.ready').catch(() => undefined)
      }),
    ),
  )
})
