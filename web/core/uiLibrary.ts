// The UI library's set-up with the application's theme. A module of its own:
// the main page loads it beside its first code and runs it after the first
// frame, so that its evaluation does not fall into the task that evaluates
// the page's code.
import PrimeVue from 'primevue/config'
import ConfirmationService from 'primevue/confirmationservice'
import { markRaw, type App } from 'vue'
import { onUiThemeWanted } from '@/shared/uiTheme'
import { themeConfig } from './themePreset'

export function installUiLibrary(app: App): void {
  // Installed without its theme, which is applied when first wanted (see
  // shared/uiTheme). A component of the library mounted before that takes
  // its styles when the theme comes, as it does on any change of theme.
  app.use(PrimeVue, { theme: 'none' }).use(ConfirmationService)
  onUiThemeWanted(() => {
    const config = app.config.globalProperties.$primevue?.config
    // The preset is a large tree that never changes: the library watches its
    // configuration deeply, so it is kept out of reach of that watch.
    if (config && config.theme === 'none') config.theme = markRaw(themeConfig)
  })
}
