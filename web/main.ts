// Page script of the main window: sets the client layer up, then creates
// and mounts the application.
import './data/earlyStorage'
import './styles/main.css'
import { createPinia } from 'pinia'
import PrimeVue from 'primevue/config'
import ConfirmationService from 'primevue/confirmationservice'
import { createApp, markRaw } from 'vue'
import App from './core/App.vue'
import { registerAiTransport } from './core/desktop/aiTransport'
import './core/desktop/desktopApi'
import './core/desktop/stores'
import { router } from './core/router'
import { hasShell, invoke } from './core/shell/bridge'
import { markDarkBeforeMount } from './core/theme'
import { themeConfig } from './core/themePreset'

// Loading the desktop modules above registered the API client and made the
// store hooks and the router; what follows runs once per page.
registerAiTransport()
markDarkBeforeMount()

// The UI library's theme works out thousands of style variables when it is
// set, a long task of its own. Nothing on the first screen (sign-in form,
// sidebar, home page) is drawn with the library's components or their
// variables: the theme is set once the first route has drawn, and a library
// component drawn later takes its styles from it then.
const app = createApp(App).use(createPinia()).use(router).use(PrimeVue, { theme: 'none' }).use(ConfirmationService)
app.mount('#app')

// Once the first route has drawn a frame the shell makes its hidden quick-note
// window: that window's web process starting any earlier slows this page's
// first paint.
void router.isReady().then(() =>
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (hasShell()) invoke('window.ready').catch(() => undefined)
      // After that frame is drawn. Not reactive all through: the preset is a
      // large tree that is never changed.
      setTimeout(() => (app.config.globalProperties.$primevue.config.theme = markRaw(themeConfig)))
    }),
  ),
)
