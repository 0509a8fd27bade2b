// The UI library's set-up with the application's theme. A module of its own:
// the main page loads it beside its first code and runs it after the first
// frame, so that neither its evaluation nor the theme's styles it works out
// fall into the task that evaluates the page's code.
import PrimeVue from 'primevue/config'
import ConfirmationService from 'primevue/confirmationservice'
import { markRaw, type App } from 'vue'
import { themeConfig } from './themePreset'

export function installUiLibrary(app: App): void {
  // The preset is a large tree that never changes: the library watches its
  // configuration deeply, so it is kept out of reach of that watch.
  app.use(PrimeVue, { theme: markRaw(themeConfig) }).use(ConfirmationService)
}
