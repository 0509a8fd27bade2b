// Light and dark theme. The class `dark` on the root element switches both
// the design tokens and the UI library's colours. The start page already
// carries it; start-up only ever adds it, and only the main layout's theme
// operations take it away, so the sign-in and public pages start dark.
import { computed, ref } from 'vue'

export type ThemeName = 'dark' | 'light'

export const THEME_KEY = 'theme'

const theme = ref<ThemeName>('dark')

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches
}

export function applyTheme(value: string): void {
  document.documentElement.classList.toggle('dark', value === 'dark')
}

/** The start-up step before mounting: adds `dark` for a stored or system dark theme, never removes it. */
export function markDarkBeforeMount(): void {
  const stored = localStorage.getItem(THEME_KEY)
  if (stored === 'dark' || (stored === null && systemPrefersDark())) document.documentElement.classList.add('dark')
}

export function useTheme() {
  function init(): void {
    const stored = localStorage.getItem(THEME_KEY)
    theme.value = stored === 'light' || stored === 'dark' ? stored : systemPrefersDark() ? 'dark' : 'light'
    applyTheme(theme.value)
  }

  function setTheme(value: ThemeName): void {
    theme.value = value
    localStorage.setItem(THEME_KEY, value)
    applyTheme(value)
  }

  function toggle(): void {
    setTheme(theme.value === 'dark' ? 'light' : 'dark')
  }

  return { theme, isDark: computed(() => theme.value === 'dark'), init, toggle, setTheme }
}
