// The programs the updater tests install: two builds of the shell that
// differ only in their version ("0.1.9" installed, "0.2.0" the package),
// both with the public half of a throwaway minisign key made for this run
// and with the test's fixture server as their default server. They reuse
// the main build's embedded web assets, so after the first run only the
// configuration file is compiled again.

import { execFile } from 'node:child_process'
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { availableParallelism, tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { repoRoot } from './harness'

const run = promisify(execFile)
const variantBuildDir = join(repoRoot, 'build-update-test')
const mainAssets = join(repoRoot, 'build/shell/libapp_assets.a')

export interface UpdateBuilds {
  folder: string
  /** The program as installed: version 0.1.9. */
  installed: string
  /** The package the server offers: the program at version 0.2.0. */
  pkg: string
  /** The package's signature file (minisign, prehashed). */
  signature: string
  remove(): void
}

/**
 * Configures a build of the program in `buildDir` with the given CMake
 * settings and the main build's embedded web assets, and builds the program;
 * resolves with its path. Only what the settings change is compiled again.
 */
export async function buildShellVariant(buildDir: string, settings: Record<string, string>): Promise<string> {
  if (!existsSync(mainAssets)) throw new Error(`${mainAssets} is missing: run scripts/build.sh first`)
  await run('cmake', [
    '-S', repoRoot,
    '-B', buildDir,
    '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
    `-DAPP_ASSETS_LIBRARY=${mainAssets}`,
    ...Object.entries(settings).map(([name, value]) => `-D${name}=${value}`),
  ])
  await run('cmake', ['--build', buildDir, '--target', 'quorin', '-j', String(availableParallelism())], {
    maxBuffer: 64 * 1024 * 1024,
  })
  return join(buildDir, 'shell/quorin')
}

async function buildVersion(version: string, publicKey: string, serverOrigin: string, into: string) {
  const program = await buildShellVariant(variantBuildDir, {
    UPDATER_PUBLIC_KEY: publicKey,
    DEFAULT_SERVER_ORIGIN: serverOrigin,
    APP_VERSION: version,
  })
  copyFileSync(program, into)
}

/** The key id that a minisign public-key file's comment line shows (hex, as minisign writes it). */
export function commentKeyId(publicKeyFile: string): string {
  const comment = readFileSync(publicKeyFile, 'utf8').split('\n')[0]
  const id = /^untrusted comment: minisign public key ([0-9A-F]+)$/.exec(comment)?.[1]
  if (!id) throw new Error(`unexpected public-key comment: ${comment}`)
  return id
}

/**
 * A key for this run only (its secret half never leaves the temporary
 * folder) whose id begins with a zero. minisign leaves such zeros out of
 * the comment line, which makes the file shorter than most: a key check
 * that counts characters once refused about one key in sixteen, at
 * random. Always building with such a key makes that fault show every
 * time; the usual length is built by scripts/build.sh with the release key.
 */
async function makeShortIdKey(folder: string): Promise<{ secretKey: string; publicKey: string }> {
  const secretKey = join(folder, 'release.key')
  const publicKeyFile = join(folder, 'release.pub')
  // One key in sixteen qualifies: 400 tries miss with a chance of about 1e-11.
  for (let attempt = 0; attempt < 400; attempt++) {
    rmSync(secretKey, { force: true })
    rmSync(publicKeyFile, { force: true })
    await run('minisign', ['-G', '-W', '-p', publicKeyFile, '-s', secretKey])
    if (commentKeyId(publicKeyFile).length < 16) {
      return { secretKey, publicKey: readFileSync(publicKeyFile).toString('base64') }
    }
  }
  throw new Error('minisign made no key with a leading zero in its id in 400 tries')
}

export async function makeUpdateBuilds(serverOrigin: string): Promise<UpdateBuilds> {
  const folder = mkdtempSync(join(tmpdir(), 'quorin-update-'))
  const { secretKey, publicKey } = await makeShortIdKey(folder)

  const pkg = join(folder, 'quorin-0.2.0')
  const installed = join(folder, 'quorin-0.1.9')
  await buildVersion('0.2.0', publicKey, serverOrigin, pkg)
  await buildVersion('0.1.9', publicKey, serverOrigin, installed)
  // The trusted comment names the package's version: the updater installs
  // a package only when its signed comment names the version offered.
  await run('minisign', ['-S', '-s', secretKey, '-m', pkg, '-t', 'quorin 0.2.0 linux'])
  rmSync(secretKey)
  return {
    folder,
    installed,
    pkg,
    signature: readFileSync(`${pkg}.minisig`, 'utf8'),
    remove: () => rmSync(folder, { recursive: true, force: true }),
  }
}
