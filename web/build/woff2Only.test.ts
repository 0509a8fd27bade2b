import postcss from 'postcss'
import { describe, expect, it } from 'vitest'
import { woff2Only } from './woff2Only'

const run = (css: string) => postcss([woff2Only()]).process(css, { from: undefined }).css

describe('woff2Only', () => {
  it.each([
    [
      'icon font with an IE-only first src',
      `@font-face{font-family:i;src:url('./f.eot');src:url('./f.eot?#iefix') format('embedded-opentype'), url('./f.woff2') format('woff2'), url('./f.woff') format('woff'), url('./f.svg?#i') format('svg')}`,
      `@font-face{font-family:i;src:url('./f.woff2') format('woff2')}`,
    ],
    [
      'formula font, minified',
      '@font-face{font-family:K;src:url(fonts/K.woff2) format("woff2"),url(fonts/K.woff) format("woff"),url(fonts/K.ttf) format("truetype")}',
      '@font-face{font-family:K;src:url(fonts/K.woff2) format("woff2")}',
    ],
    [
      'a data URL whose text holds commas stays whole',
      `@font-face{font-family:d;src:url("data:font/woff2;base64,AA,BB") format("woff2"),url(x.ttf)}`,
      `@font-face{font-family:d;src:url("data:font/woff2;base64,AA,BB") format("woff2")}`,
    ],
    ['a face without woff2 is left alone', '@font-face{font-family:t;src:url(a.ttf) format("truetype")}', '@font-face{font-family:t;src:url(a.ttf) format("truetype")}'],
  ])('%s', (_name, input, output) => {
    expect(run(input)).toBe(output)
  })

  it('leaves rules other than @font-face alone', () => {
    const css = '.a{background:url(x.woff),url(y.svg)}'
    expect(run(css)).toBe(css)
  })
})
