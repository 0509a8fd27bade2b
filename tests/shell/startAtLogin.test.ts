import { readFileSync, realpathSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { binary, launch, launchDriven, pageCommand, visibleWindows, waitFor } from './harness'

// The program and arguments of a desktop entry's Exec line (quoted as we write it).
function execLine(entry: string): string[] {
  const line = entry.split('\n').find((l) => l.startsWith('Exec='))!.slice('Exec='.length)
  const match = /^"((?:[^"\\]|\\\\.)*)"((?: \S+)*)$/.exec(line)!
  return [match[1].replace(/\\\\(.)/g, '$1'), ...match[2].split(' ').filter(Boolean)]
}

describe('start at login', () => {
  it('registers this program with --autostart, which then starts hidden with start-minimized on', async () => {
    const app = await launchDriven()
    const entryFile = join(app.sandbox.env.XDG_CONFIG_HOME!, 'autostart', 'Quorin.desktop')
    let entry: string
    try {
      expect(await pageCommand(app.session, 'autostart.is_enabled')).toEqual({ ok: true, value: 'false' })
      expect(await pageCommand(app.session, 'autostart.enable')).toEqual({ ok: true, value: 'null' })
      expect(await pageCommand(app.session, 'autostart.is_enabled')).toEqual({ ok: true, value: 'true' })
      expect(await pageCommand(app.session, 'set_start_minimized', { enabled: true })).toEqual({ ok: true, value: 'null' })
      entry = readFileSync(entryFile, 'utf8')
      expect(execLine(entry)).toEqual([realpathSync(binary), '--autostart'])
      expect(readFileSync(join(app.sandbox.env.XDG_CONFIG_HOME!, 'com.quorin.desktop', 'start_minimized.txt'), 'utf8')).toBe(
        'true',
      )
    } finally {
      await app.stop({ keepSandbox: true })
    }

    // What the desktop starts at the next login: the window is made, then hidden at once.
    const atLogin = await launchDriven(app.sandbox, execLine(entry).slice(1))
    try {
      // Its page is up (signed out, it moves on to the sign-in route).
      expect(await atLogin.session.url()).toMatch(/^quorin:\/\/app\//)
      expect(await visibleWindows('Quorin')).toEqual([])
      // A launch by hand brings it back.
      expect(await launch(app.sandbox).exit).toBe(0)
      expect(await waitFor('the main window to show', () => visibleWindows('Quorin'))).toHaveLength(1)
    } finally {
      await atLogin.stop({ keepSandbox: true })
    }

    const again = await launchDriven(app.sandbox)
    try {
      expect(await pageCommand(again.session, 'autostart.disable')).toEqual({ ok: true, value: 'null' })
      expect(await pageCommand(again.session, 'autostart.is_enabled')).toEqual({ ok: true, value: 'false' })
    } finally {
      await again.stop()
    }
  })
})
