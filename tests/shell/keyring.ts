// Global set-up of the shell tests: a throwaway, unlocked credential store
// (gnome-keyring's Secret Service) on the test run's session bus, so the
// program's sign-in tokens go to a real store and to nowhere else.

import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const SECRETS = 'org.freedesktop.secrets'

async function nameHasOwner(name: string): Promise<boolean> {
  return new Promise((resolve) => {
    const call = spawn('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
      '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', name], { stdio: ['ignore', 'pipe', 'ignore'] })
    let out = ''
    call.stdout!.on('data', (d) => (out += d))
    call.on('exit', () => resolve(out.includes('true')))
    call.on('error', () => resolve(false))
  })
}

let keyring: ChildProcess | undefined
let folder = ''

export async function setup(): Promise<void> {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) return
  folder = mkdtempSync(join(tmpdir(), 'qs-keyring-'))
  for (const dir of ['data', 'config', 'run']) mkdirSync(join(folder, dir), { mode: 0o700 })
  keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: {
      ...process.env,
      HOME: folder,
      XDG_DATA_HOME: join(folder, 'data'),
      XDG_CONFIG_HOME: join(folder, 'config'),
      XDG_RUNTIME_DIR: join(folder, 'run'),
    },
    stdio: ['pipe', 'ignore', 'ignore'],
  })
  // The password of the new login keyring, which it unlocks with.
  keyring.stdin!.end('quorin-test')
  const deadline = Date.now() + 20_000
  while (!(await nameHasOwner(SECRETS))) {
    if (Date.now() > deadline || keyring.exitCode !== null) throw new Error('the test credential store did not start')
    await new Promise((r) => setTimeout(r, 100))
  }
}

export async function teardown(): Promise<void> {
  if (keyring && keyring.exitCode === null && keyring.signalCode === null) {
    // It writes its keyring file as it goes: remove the folder once it has ended.
    const ended = new Promise((resolve) => keyring!.once('exit', resolve))
    keyring.kill('SIGTERM')
    await ended
  }
  if (folder) rmSync(folder, { recursive: true, force: true })
}

const secretsCall = (env: NodeJS.ProcessEnv, objectPath: string, method: string, ...args: string[]) =>
  execFileSync('gdbus', ['call', '--session', '--dest', SECRETS, '--object-path', objectPath, '--method', method, ...args], {
    env,
    encoding: 'utf8',
  })

/**
 * Deletes every item of the run's credential store (on the session bus of
 * `env`), so that the next program starts signed out whatever the programs
 * before it stored.
 */
export function emptyCredentialStore(env: NodeJS.ProcessEnv): void {
  const found = secretsCall(env, '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.SearchItems', '{}')
  for (const [, item] of found.matchAll(/'(\/org\/freedesktop\/secrets\/[^']+)'/g)) {
    secretsCall(env, item, 'org.freedesktop.Secret.Item.Delete')
  }
}
