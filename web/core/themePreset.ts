// The UI library's theme: Aura with the brand's primary palette (step 500 is
// the accent colour of the design tokens) and neutral grey surfaces.
//
// Aura is put together here from its base and the tokens of the components
// the client draws (and of those they draw inside them), not imported whole:
// the whole of it is a third of the start's code, and installing the theme
// walks every component's tokens, at every start. A component drawn without
// its tokens would lose its colours and sizes, so a test checks this list
// against the components the code imports.
import { definePreset } from '@primeuix/themes'
import badge from '@primeuix/themes/aura/badge'
import base from '@primeuix/themes/aura/base'
import button from '@primeuix/themes/aura/button'
import colorpicker from '@primeuix/themes/aura/colorpicker'
import confirmdialog from '@primeuix/themes/aura/confirmdialog'
import css from '@primeuix/themes/aura/css'
import dialog from '@primeuix/themes/aura/dialog'
import ripple from '@primeuix/themes/aura/ripple'

export const auraForTheClient = {
  ...base,
  components: { badge, button, colorpicker, confirmdialog, dialog, ripple },
  // The module's default export is Aura's global style text; its typings name it otherwise.
  css: css as unknown as string,
}

/** The brand's colours, over Aura's. */
export const brandColours = {
  semantic: {
    primary: {
      50: '#FFF3ED',
      100: '#FFE4D6',
      200: '#FFC5A8',
      300: '#FFA070',
      400: '#FF7537',
      500: '#F15A24',
      600: '#D84315',
      700: '#B53210',
      800: '#912A12',
      900: '#782412',
      950: '#420F06',
    },
    colorScheme: {
      light: {
        surface: {
          0: '#ffffff',
          50: '#fafafa',
          100: '#f5f5f5',
          200: '#eeeeee',
          300: '#e0e0e0',
          400: '#bdbdbd',
          500: '#9e9e9e',
          600: '#757575',
          700: '#616161',
          800: '#424242',
          900: '#212121',
          950: '#121212',
        },
      },
      dark: {
        surface: {
          0: '#1e1e1e',
          50: '#252525',
          100: '#2d2d2d',
          200: '#353535',
          300: '#404040',
          400: '#5a5a5a',
          500: '#7a7a7a',
          600: '#999999',
          700: '#b0b0b0',
          800: '#cccccc',
          900: '#e0e0e0',
          950: '#f0f0f0',
        },
      },
    },
  },
}

export const brandPreset = definePreset(auraForTheClient, brandColours)

export const themeConfig = {
  preset: brandPreset,
  options: { darkModeSelector: '.dark' },
}
