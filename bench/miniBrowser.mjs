// The bare WebKitGTK browser (MiniBrowser) that the shell benchmarks hold the
// shell against, run the way a comparison needs it: drawing as the shell
// draws under Xvfb, with its GStreamer registry kept between runs, in a
// window of the shell's size.
import { execFile } from 'node:child_process'
import { cpSync, existsSync, rmSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { launchCold, out, waitFor } from './shellRuns.mjs'

export const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
export const miniBrowserArgs = (url) => ['--enable-sandbox', url]

// The shell's main window.
export const WIDTH = 1200
export const HEIGHT = 800
export const SIZE = `${WIDTH}x${HEIGHT}`

/**
 * Where OpenGL is drawn by the processor (Mesa's llvmpipe, as under Xvfb)
 * the shell draws without compositing; MiniBrowser composites unless told
 * not to. `compositing` leaves it compositing, for a machine with a
 * graphics card, where the shell composites too.
 */
export const miniBrowserEnv = (compositing = false) => (compositing ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' })

export const REGISTRY = 'gstreamer-1.0'
export const registryFile = (root) => join(root, 'cache', REGISTRY, 'registry.x86_64.bin')

// GStreamer keys some plugins' entries to the value of HOME (a plugin may
// look for add-ons under it): under a new HOME path each run would scan
// those again and write the registry anew. So MiniBrowser runs in folders
// at one fixed path, emptied before each run.
export const referenceRoot = join(out, 'reference-run')
export const freshReferenceRoot = () => rmSync(referenceRoot, { recursive: true, force: true })

/**
 * MiniBrowser's engine loads GStreamer, whose plugin registry an installed
 * system builds once and keeps in the user's cache folder; the shell never
 * loads it. Runs MiniBrowser on a blank page until a run leaves the registry
 * as it found it (the first run writes it; a later one may find a plugin's
 * entry stale and write it again); a copy of the folder that holds it, for
 * `launchCold`'s `cache`.
 */
export async function buildRegistry(env) {
  freshReferenceRoot()
  const writtenAt = () => (existsSync(registryFile(referenceRoot)) ? statSync(registryFile(referenceRoot)).mtimeMs : null)
  for (let attempt = 0; attempt < 5; attempt++) {
    const before = writtenAt()
    const run = launchCold(miniBrowser, miniBrowserArgs('about:blank'), { root: referenceRoot, env })
    try {
      // Written to a temporary name and renamed: once there it is whole.
      await waitFor('the GStreamer registry', () => existsSync(registryFile(referenceRoot)), 60_000, 50)
      await new Promise((r) => setTimeout(r, 3000))
    } finally {
      await run.stop()
    }
    if (before !== null && writtenAt() === before) break
  }
  const kept = join(out, 'reference-registry')
  rmSync(kept, { recursive: true, force: true })
  cpSync(join(referenceRoot, 'cache', REGISTRY), kept, { recursive: true, preserveTimestamps: true })
  freshReferenceRoot()
  return kept
}

export const xdotool = (...args) =>
  new Promise((resolve, reject) => execFile('xdotool', args, (error, stdout) => (error ? reject(error) : resolve(stdout))))

/** The visible windows of process `pid`, as xdotool names them. */
export async function windowsOf(pid, wait = false) {
  const found = await xdotool('search', ...(wait ? ['--sync'] : []), '--onlyvisible', '--pid', String(pid)).catch(() => '')
  return found.split('\n').filter(Boolean)
}

// MiniBrowser ignores --geometry; size its window as soon as it maps, long
// before the page has anything to paint. (`search --pid PID windowsize`
// takes "windowsize" for a window name to look for: the window is found
// first, then sized.)
export async function sizeWindow(window) {
  if (window) await xdotool('windowsize', '--sync', window, String(WIDTH), String(HEIGHT))
}

/** The size of the process's visible window ("1200x800"), or what was found instead. */
export async function windowSizeOf(pid) {
  const sizes = []
  for (const window of await windowsOf(pid)) {
    const geometry = await xdotool('getwindowgeometry', window).catch(() => '')
    const m = geometry.match(/Geometry:\s*(\d+x\d+)/)
    if (m) sizes.push(m[1])
  }
  return sizes.join(', ') || 'no visible window'
}
