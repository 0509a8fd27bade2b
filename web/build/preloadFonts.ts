// The sign-in form's text is set in Inter. A font is asked for only once
// laid-out text needs it, that is after the main script has run and the form
// is in the page; until it arrives the text is drawn in the fallback font,
// then laid out and drawn again. Preloading the faces that the start page
// shows from its head lets them arrive while the main script runs.
import type { IndexHtmlTransformContext, Plugin } from 'vite'

/** `<link rel="preload">` tags for the font files of the bundle whose names match `pattern`. */
export function fontPreloadTags(ctx: Pick<IndexHtmlTransformContext, 'bundle'>, pattern: RegExp, base = '/') {
  const files = Object.values(ctx.bundle ?? {})
    .map((output) => output.fileName)
    .filter((name) => name.endsWith('.woff2') && pattern.test(name.slice(name.lastIndexOf('/') + 1)))
  return files.sort().map((fileName) => ({
    tag: 'link',
    // crossorigin: fonts are fetched in CORS mode, and a preload is reused
    // only by a request of the same mode.
    attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: '', href: `${base}${fileName}` },
    injectTo: 'head' as const,
  }))
}

/** Preloads the matching fonts from `page` (the start page). */
export function preloadFonts(pattern: RegExp, page = 'index.html'): Plugin {
  let base = '/'
  return {
    name: 'quorin-preload-fonts',
    apply: 'build',
    configResolved(config) {
      base = config.base
    },
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        if (!ctx.path.endsWith(`/${page}`)) return
        return fontPreloadTags(ctx, pattern, base)
      },
    },
  }
}
