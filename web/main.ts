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

// Loading the desktop modules above registered the API client and made the
// store hooks and the router; what follows runs once per page.
registerAiTransport()
markDarkBeforeMount()

// The UI library's theme (a large preset, whose thousands of style variables
// are worked out when it is set) is neither loaded nor set before the first
// route has drawn: nothing on the first screen (sign-in form, sidebar, home
// page) is drawn with the library's components or their variables, and a
// library component drawn later takes its styles from the theme then.
const app = createApp(App).use(createPinia()).use(router).use(PrimeVue, { theme: 'none' }).use(ConfirmationService)
app.mount('#app')

// Once the first route has drawn a frame the shell makes its hidden quick-note
// window: that window's web process starting any earlier slows this page's
// first paint.
const firstRouteDrawn = router.isReady().then(
  () => new Promise<void>((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => drawn()))),
)
void firstRouteDrawn.then(() => {
  if (hasShell()) invoke('window.ready').catch(() => undefined)
})
// After that frame is drawn, and also when the first route failed to open.
// Not reactive all through: the preset is a large tree that is never changed.
void firstRouteDrawn
  .catch(() => undefined)
  .then(() => new Promise((later) => setTimeout(later)))
  .then(() => import('./core/themePreset'))
  .then(
    ({ themeConfig }) => (app.config.globalProperties.$primevue.config.theme = markRaw(themeConfig)),
    (e: unknown) => console.error('The UI theme could not be loaded:', e),
  )
