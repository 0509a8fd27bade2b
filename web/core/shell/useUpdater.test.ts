import { beforeEach, describe, expect, it, vi } from 'vitest'

// The shell's side: what the check answers, the events the download sends
// to the page's channel, how the install ends, and whether the restart works.
const shell = vi.hoisted(() => ({
  check: (): Promise<unknown> => Promise.resolve(null),
  events: [] as unknown[],
  install: (): Promise<void> => Promise.resolve(),
  restart: (): Promise<void> => Promise.resolve(),
  channel: null as ((message: unknown) => void) | null,
  calls: [] as { cmd: string; args?: unknown }[],
}))

vi.mock('@/core/shell/bridge', () => ({
  createChannel(fn: (message: unknown) => void) {
    shell.channel = fn
    return { id: 'channel:1', close: () => (shell.channel = null) }
  },
  async invoke(cmd: string, args?: Record<string, unknown>) {
    shell.calls.push({ cmd, args })
    if (cmd === 'updater.check') return shell.check()
    if (cmd === 'process.restart') return shell.restart()
    if (cmd !== 'updater.download_and_install') throw new Error(`unexpected ${cmd}`)
    for (const e of shell.events) shell.channel?.(e)
    return shell.install()
  },
}))

let updater: typeof import('./useUpdater')

function installWith(events: unknown[], outcome: () => Promise<void> = async () => undefined): void {
  shell.events = events
  shell.install = outcome
}

beforeEach(async () => {
  vi.resetModules()
  vi.restoreAllMocks()
  localStorage.clear()
  Object.assign(shell, { check: async () => null, events: [], install: async () => undefined, restart: async () => undefined, calls: [] })
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  updater = await import('./useUpdater')
})

const release = (version = '0.2.0') => async () => ({ rid: 7, version, currentVersion: '0.1.9' })

describe('checking', () => {
  it('offers a found release, unless the user dismissed that very version', async () => {
    const u = updater.useUpdater()
    shell.check = release('0.2.0')
    await u.checkForUpdate()
    expect([u.updateAvailable.value, u.latestVersion.value, u.dismissed.value]).toEqual([true, '0.2.0', false])

    localStorage.setItem('update_dismissed_version', '0.2.0')
    await u.checkForUpdate()
    expect(u.dismissed.value).toBe(true)
    expect(console.log).toHaveBeenCalledWith('[updater] Checking for updates... current version: 0.1.9')
  })

  it('keeps a dismissal made in this page until undismissed, whatever version is found', async () => {
    const u = updater.useUpdater()
    shell.check = release('0.2.0')
    await u.checkForUpdate()
    u.dismiss()
    expect(localStorage.getItem('update_dismissed_version')).toBe('0.2.0')
    shell.check = release('0.3.0')
    await u.checkForUpdate()
    expect(u.dismissed.value).toBe(true)
    u.undismiss()
    expect([u.dismissed.value, localStorage.getItem('update_dismissed_version')]).toEqual([false, null])
  })

  it('stores nothing when dismissing before any release was found', () => {
    const u = updater.useUpdater()
    u.dismiss()
    expect([u.dismissed.value, localStorage.length]).toEqual([true, 0])
  })

  it('keeps what an earlier check found when a later one fails, and logs the failure', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const u = updater.useUpdater()
    shell.check = release()
    await u.checkForUpdate()
    shell.check = () => Promise.reject('Not running inside the Quorin shell')
    await u.checkForUpdate()
    expect(u.updateAvailable.value).toBe(true)
    expect(warn).toHaveBeenCalledWith('[updater] Update check failed:', 'Not running inside the Quorin shell')
  })

  it('takes "no newer release" as no update, keeping the version it knew', async () => {
    const u = updater.useUpdater()
    shell.check = release()
    await u.checkForUpdate()
    shell.check = async () => null
    await u.checkForUpdate()
    expect([u.updateAvailable.value, u.latestVersion.value]).toEqual([false, '0.2.0'])
  })
})

describe('downloading and installing', () => {
  it('does nothing before a check found a release', async () => {
    const u = updater.useUpdater()
    await u.downloadAndInstall()
    expect(shell.calls).toEqual([])
    expect(u.downloading.value).toBe(false)
  })

  it('reports the percent received, rounded, then installs and restarts', async () => {
    const u = updater.useUpdater()
    shell.check = release()
    await u.checkForUpdate()
    const seen: number[] = []
    installWith([
      { event: 'Started', data: { contentLength: 3 } },
      { event: 'Progress', data: { chunkLength: 1 } },
      { event: 'Progress', data: { chunkLength: 1 } },
      { event: 'Finished', data: {} },
    ])
    const { watch } = await import('vue')
    watch(u.downloadProgress, (p) => seen.push(p), { flush: 'sync' })
    await u.downloadAndInstall()
    expect(seen).toEqual([33, 67, 100])
    expect(shell.calls.map((c) => c.cmd)).toEqual(['updater.check', 'updater.download_and_install', 'process.restart'])
    expect(shell.calls[1].args).toEqual({ rid: 7, channel: 'channel:1' })
    expect([u.downloading.value, u.downloaded.value]).toEqual([false, true])
  })

  it('shows 0 percent until the end when the size is unknown', async () => {
    const u = updater.useUpdater()
    shell.check = release()
    await u.checkForUpdate()
    const seen: number[] = []
    installWith([{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 5 } }, { event: 'Finished', data: {} }])
    const { watch } = await import('vue')
    watch(u.downloadProgress, (p) => seen.push(p), { flush: 'sync' })
    await u.downloadAndInstall()
    expect(seen).toEqual([100])
  })

  it('offers the update again after a failed download', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const u = updater.useUpdater()
    shell.check = release()
    await u.checkForUpdate()
    installWith([{ event: 'Started', data: { contentLength: 4 } }, { event: 'Progress', data: { chunkLength: 1 } }], () =>
      Promise.reject('Signature verification failed: bad'),
    )
    await u.downloadAndInstall()
    expect([u.downloading.value, u.downloaded.value, u.installing.value, u.updateAvailable.value, u.downloadProgress.value]).toEqual([
      false,
      false,
      false,
      true,
      25,
    ])
    expect(error).toHaveBeenCalledWith('Update failed:', 'Signature verification failed: bad')
    expect(shell.calls.map((c) => c.cmd)).not.toContain('process.restart')
  })

  it('leaves the restart to the user when the automatic one fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const u = updater.useUpdater()
    shell.check = release()
    await u.checkForUpdate()
    installWith([{ event: 'Finished', data: {} }])
    shell.restart = () => Promise.reject('cannot restart')
    await u.downloadAndInstall()
    expect([u.downloaded.value, u.downloading.value, u.installing.value]).toEqual([true, false, false])
    expect(error).toHaveBeenCalledWith('Auto-relaunch failed, user needs to restart manually:', 'cannot restart')
  })

  it('shares the state between callers, but not who installed', async () => {
    const banner = updater.useUpdater()
    const settings = updater.useUpdater()
    shell.check = release()
    await settings.checkForUpdate()
    installWith([{ event: 'Finished', data: {} }])
    await banner.downloadAndInstall()
    expect([settings.updateAvailable.value, settings.downloadProgress.value]).toEqual([true, 100])
    expect([banner.downloaded.value, settings.downloaded.value]).toEqual([true, false])
  })
})
