// Page script of the main window: sets the client layer up, then creates
// and mounts the application.
import './data/earlyStorage'
import './core/auth/earlyTokens'
import './styles/main.css'
import { createPinia } from 'pinia'
import PrimeVue from 'primevue/config'
import ConfirmationService from 'primevue/confirmationservice'
import { createApp, markRaw } from 'vue'
import App from './core/App.vue'
import { registerAiTransport } from './core/desktop/aiTransport'
import './core/desktop/desktopApi'
// The store hooks are made before the router, auth first (see app/stores).
import './app/stores'
import { provideFeatureParts } from './app/featureParts'
import { router } from './app/routes'
import { hasShell, invoke } from './core/shell/bridge'
import { markDarkBeforeMount } from './core/theme'
import { themeConfig } from './core/themePreset'

// Loading the desktop modules above registered the API client and made the
// store hooks and the router; what follows runs once per page.
registerAiTransport()
markDarkBeforeMount()

// The preset is a large tree that never changes: the library watches its
// configuration deeply, so it is kept out of reach of that watch.
const app = createApp(App).use(createPinia()).use(router).use(PrimeVue, { theme: markRaw(themeConfig) }).use(ConfirmationService)
provideFeatureParts(app)
app.mount('#app')

// Once the first route has drawn a frame the shell makes its hidden quick-note
// window: that window's web process starting any earlier slows this page's
// first paint.
void router.isReady().then(() =>
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (hasShell()) invoke('window.ready').catch(() => undefined)
    }),
  ),
)
