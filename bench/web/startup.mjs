#!/usr/bin/env node
// Benchmark of the web interface's start (not a test): the main script's
// size and parse time, and the cold start of the sign-in page in Chromium,
// from navigation start to the moment the first input accepts text.
//
//   npm run build && node bench/web/startup.mjs [--runs 15]
//
// Prints a table and writes bench/results/web-startup.json.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { parseArgs } from 'node:util'
import { brotliCompressSync, gzipSync } from 'node:zlib'
import { chromium } from 'playwright-core'
import { CHROMIUM_LAUNCH_OPTIONS } from '../../tests/browser/chromium.mjs'
import { timeParses } from '../scriptParse.mjs'
import { startStaticServer } from '../../tests/browser/staticServer.mjs'

const { values } = parseArgs({ options: { runs: { type: 'string', default: '15' } } })
const RUNS = Number(values.runs)
const DIST = fileURLToPath(new URL('../../dist', import.meta.url))
const RESULTS = fileURLToPath(new URL('../results', import.meta.url))

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.9) - 1)]
const kB = (n) => `${(n / 1024).toFixed(1)} kB`
const ms = (n) => `${n.toFixed(1)} ms`

// The entry script and stylesheet that index.html names.
const index = readFileSync(`${DIST}/index.html`, 'utf8')
const scriptName = /src="\/assets\/([^"]+\.js)"/.exec(index)?.[1]
const styleName = /href="\/assets\/([^"]+\.css)"/.exec(index)?.[1]
if (!scriptName) throw new Error('No main script in dist/index.html: run "npm run build" first.')
const script = readFileSync(`${DIST}/assets/${scriptName}`)
const style = styleName ? readFileSync(`${DIST}/assets/${styleName}`) : Buffer.alloc(0)
const assets = readdirSync(`${DIST}/assets`)

const sizes = {
  script: { raw: script.length, gzip: gzipSync(script).length, brotli: brotliCompressSync(script).length },
  style: { raw: style.length, gzip: gzipSync(style).length, brotli: brotliCompressSync(style).length },
  assetFiles: assets.length,
}

// Marks the first moment the e-mail field of the sign-in page is in the
// document and enabled: Vue mounts synchronously, so its handlers are bound.
const MARK_FIRST_INPUT = () => {
  const ready = () => {
    const input = document.querySelector('#login-email')
    if (input && !input.disabled && window.__firstInputAt === undefined) {
      window.__firstInputAt = performance.now()
      observer.disconnect()
    }
  }
  const observer = new MutationObserver(ready)
  observer.observe(document, { childList: true, subtree: true })
}

const web = await startStaticServer(DIST)
const parseTimes = []
const cold = []
try {
  // Parse: compiling the whole script text, repeated in one page.
  {
    const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
    const page = await browser.newPage()
    await page.goto(`${web.origin}/no-such-file.txt`)
    const times = await page.evaluate(async ([url, runs, parse]) => {
      const text = await (await fetch(url)).text()
      return new Function(`return ${parse}`)()(text, runs)
    }, [`/assets/${scriptName}`, RUNS, timeParses.toString()])
    parseTimes.push(...times)
    await browser.close()
  }

  // Cold start: a new browser (fresh profile, empty cache) for every run.
  for (let i = 0; i < RUNS; i++) {
    const browser = await chromium.launch(CHROMIUM_LAUNCH_OPTIONS)
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } })
    await page.addInitScript(MARK_FIRST_INPUT)
    await page.goto(`${web.origin}/login`)
    await page.waitForFunction(() => window.__firstInputAt !== undefined)
    const t = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0]
      return { firstInput: window.__firstInputAt, domContentLoaded: nav.domContentLoadedEventEnd, load: nav.loadEventEnd }
    })
    // The field really takes text at that point.
    await page.locator('#login-email').fill('demo@quorin.test')
    cold.push(t)
    await browser.close()
  }
} finally {
  await web.close()
}

const result = {
  date: new Date().toISOString(),
  chromium: CHROMIUM_LAUNCH_OPTIONS.executablePath,
  runs: RUNS,
  sizes,
  parseMs: { median: median(parseTimes), p90: p90(parseTimes) },
  coldStartMs: {
    firstInput: { median: median(cold.map((c) => c.firstInput)), p90: p90(cold.map((c) => c.firstInput)) },
    domContentLoaded: { median: median(cold.map((c) => c.domContentLoaded)) },
    load: { median: median(cold.map((c) => c.load)) },
  },
}

console.log(`main script ${scriptName}: ${kB(sizes.script.raw)} (gzip ${kB(sizes.script.gzip)}, brotli ${kB(sizes.script.brotli)})`)
console.log(`stylesheet ${styleName}: ${kB(sizes.style.raw)} (gzip ${kB(sizes.style.gzip)}, brotli ${kB(sizes.style.brotli)})`)
console.log(`files under assets/: ${sizes.assetFiles}`)
console.log(`parse of the main script: median ${ms(result.parseMs.median)}, p90 ${ms(result.parseMs.p90)} (${RUNS} runs)`)
console.log(
  `cold start to the first input accepting text: median ${ms(result.coldStartMs.firstInput.median)}, ` +
    `p90 ${ms(result.coldStartMs.firstInput.p90)} (DOMContentLoaded ${ms(result.coldStartMs.domContentLoaded.median)}, ` +
    `load ${ms(result.coldStartMs.load.median)}; ${RUNS} runs)`,
)
mkdirSync(RESULTS, { recursive: true })
writeFileSync(`${RESULTS}/web-startup.json`, JSON.stringify(result, null, 2))
