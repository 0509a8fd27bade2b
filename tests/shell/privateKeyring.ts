// A credential store of one test's own, on a session bus of its own: a
// gnome-keyring whose login keyring the test can lock, and, when asked for,
// the desktop's unlock prompter (activated by that bus as a desktop does).
// Without it nothing can prompt, so an unlock fails at once.

import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { waitFor } from './harness'

export const KEYRING_PASSWORD = 'quorin-test'
const PROMPTER_SERVICES = ['org.gnome.keyring.SystemPrompter.service', 'org.gnome.keyring.PrivatePrompter.service']

export interface PrivateKeyring {
  /** DBUS_SESSION_BUS_ADDRESS of its bus. */
  address: string
  lock(): void
  stop(): Promise<void>
}

function ended(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve()
  return new Promise((resolve) => child.once('exit', () => resolve()))
}

export async function startPrivateKeyring({ prompter }: { prompter: boolean }): Promise<PrivateKeyring> {
  const folder = mkdtempSync(join(tmpdir(), 'qs-kr-'))
  const services = join(folder, 'services')
  for (const dir of ['services', 'home', 'data', 'config', 'run']) mkdirSync(join(folder, dir), { mode: 0o700 })
  if (prompter) {
    for (const name of PROMPTER_SERVICES) {
      const file = join('/usr/share/dbus-1/services', name)
      if (existsSync(file)) copyFileSync(file, join(services, name))
    }
  }
  writeFileSync(
    join(folder, 'bus.conf'),
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${folder}</listen>
  <servicedir>${services}</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`,
  )
  const bus = spawn('dbus-daemon', [`--config-file=${join(folder, 'bus.conf')}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  })
  const address = await new Promise<string>((resolve, reject) => {
    let out = ''
    bus.stdout!.on('data', (d) => {
      out += d
      if (out.includes('\n')) resolve(out.trim())
    })
    bus.once('exit', () => reject(new Error('the private session bus did not start')))
  })
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: {
      ...env,
      HOME: join(folder, 'home'),
      XDG_DATA_HOME: join(folder, 'data'),
      XDG_CONFIG_HOME: join(folder, 'config'),
      XDG_RUNTIME_DIR: join(folder, 'run'),
    },
    stdio: ['pipe', 'ignore', 'ignore'],
  })
  keyring.stdin!.end(KEYRING_PASSWORD)
  const gdbus = (...args: string[]) => execFileSync('gdbus', ['call', '--session', ...args], { env, encoding: 'utf8' })
  await waitFor('the private credential store', () => {
    try {
      return gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
        'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets').includes('true')
    } catch {
      return false
    }
  })
  return {
    address,
    lock() {
      gdbus('--dest', 'org.freedesktop.secrets', '--object-path', '/org/freedesktop/secrets', '--method',
        'org.freedesktop.Secret.Service.Lock', "['/org/freedesktop/secrets/collection/login']")
    },
    async stop() {
      for (const child of [keyring, bus]) {
        const gone = ended(child)
        child.kill('SIGTERM')
        await gone
      }
      rmSync(folder, { recursive: true, force: true })
    },
  }
}
