import { describe, expect, it } from 'vitest'
import { fontPreloadTags, preloadFonts } from './preloadFonts'

const bundle = Object.fromEntries(
  [
    'assets/inter-latin-wght-normal-B-_oQOMI.woff2',
    'assets/inter-latin-ext-wght-normal-D1UEuuI2.woff2',
    'assets/inter-latin-wght-normal-B-_oQOMI.css',
    'assets/KaTeX_Main-Regular-B22Nviop.woff2',
    'assets/index-9BFUNQs5.js',
  ].map((fileName) => [fileName, { fileName }]),
) as never

describe('font preloads of the start page', () => {
  it('names only the matching woff2 files, under the base, in CORS mode', () => {
    expect(fontPreloadTags({ bundle }, /^inter-latin-wght-normal-/, '/')).toEqual([
      {
        tag: 'link',
        attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: '', href: '/assets/inter-latin-wght-normal-B-_oQOMI.woff2' },
        injectTo: 'head',
      },
    ])
    expect(fontPreloadTags({ bundle }, /^nothing-/)).toEqual([])
  })

  it('adds them to the start page only', () => {
    const plugin = preloadFonts(/^inter-latin-wght-normal-/)
    const hook = plugin.transformIndexHtml as { handler: (html: string, ctx: object) => unknown }
    expect(hook.handler('', { path: '/index.html', bundle })).toHaveLength(1)
    expect(hook.handler('', { path: '/quick-note.html', bundle })).toBeUndefined()
  })
})
